/*
 * Paints through a picture kept in device pixels. Each paint away from the pointer gathers what
 * the style would draw from into a Drawn, renders again only if that differs from the last one or
 * no picture is kept, then copies the picture to the widget.
 */
#include "app/browse/KeptScrollBar.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStyleOptionSlider>

KeptScrollBar::KeptScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

void KeptScrollBar::paintEvent(QPaintEvent* event)
{
    // Under the pointer or in a press, what the style draws follows the pointer, which the
    // kept picture does not know of: drawn as usual.
    if (underMouse() || isSliderDown() || QGuiApplication::mouseButtons() != Qt::NoButton) {
        // m_drawn stays as it was, so only the null picture forces a new rendering once the
        // pointer has left.
        m_picture = QImage();
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    const qreal ratio = devicePixelRatioF();
    const Drawn drawn{size(),
                      style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                      int(option.state),
                      int(option.activeSubControls),
                      qint64(palette().cacheKey()),
                      ratio,
                      style()};
    if (!(drawn == m_drawn) || m_picture.isNull()) {
        // In device pixels: a 12 by 300 bar at ratio 1.5 gets 18 by 450.
        QImage picture((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        painter.end();
        m_picture = std::move(picture);
        m_drawn = drawn;
    }
    QPainter(this).drawImage(QPointF(0, 0), m_picture);
}
