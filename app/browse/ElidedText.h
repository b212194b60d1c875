#pragma once

// Texts that give way to their column: a one-line label and buttons that show as much of their
// text as fits, cut with an ellipsis, never mid-letter. Their size hints ask for the whole text;
// their minimums only for a few letters.

#include "platform/ShownText.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

// A one-line label that draws its text elided to the width it gets.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override
    {
        return QSize(std::min(40, QLabel::sizeHint().width()), QLabel::minimumSizeHint().height());
    }
    // What is drawn at the present width.
    QString shownText() const
    {
        const int room = contentsRect().width();
        return fontMetrics().horizontalAdvance(text()) <= room ? text() : fontMetrics().elidedText(text(), Qt::ElideRight, room);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
    }
};

// A push or tool button whose text is set with setFullText and elided to its width (`mode`:
// where the cut goes); the whole text shows on hover.
template <class Button>
class ElidingButton : public Button {
public:
    explicit ElidingButton(Qt::TextElideMode mode, QWidget* parent = nullptr)
        : Button(parent)
        , m_mode(mode)
    {
    }
    const QString& fullText() const { return m_full; }
    void setFullText(const QString& text)
    {
        if (text == m_full && !Button::text().isEmpty())
            return;
        m_full = text;
        this->setToolTip(ShownText::forRichText(text));
        fit();
        this->updateGeometry();
    }
    QSize sizeHint() const override { return withTextWidth(advance(m_full)); }
    QSize minimumSizeHint() const override
    {
        return withTextWidth(std::min(advance(m_full), 3 * advance(QString(QChar(0x2026)))));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        Button::resizeEvent(event);
        fit();
    }
    void showEvent(QShowEvent* event) override
    {
        Button::showEvent(event);
        fit();
    }

private:
    int advance(const QString& text) const { return this->fontMetrics().horizontalAdvance(text); }
    // What is drawn now: the text with each doubled "&" as one.
    QString shownText() const { return Button::text().replace(QStringLiteral("&&"), QStringLiteral("&")); }
    // The button's own hint with room for a text `width` wide instead of the one shown now.
    QSize withTextWidth(int width) const
    {
        const QSize hint = Button::sizeHint();
        return QSize(hint.width() - advance(shownText()) + width, hint.height());
    }
    void fit()
    {
        const int room = this->width() - (Button::sizeHint().width() - advance(shownText()));
        // The whole text when its rounded width fits, as the hint promised it would, and while
        // hidden: the width it has then is none the layout gave it.
        const QString shown = !this->isVisible() || advance(m_full) <= room ? m_full : this->fontMetrics().elidedText(m_full, m_mode, std::max(0, room));
        if (shownText() != shown)
            this->setText(ShownText::forMnemonics(shown));
    }

    Qt::TextElideMode m_mode;
    QString m_full;
};
