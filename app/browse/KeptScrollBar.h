#pragma once

// A scroll bar that keeps its last drawing and copies it while what it draws stays the same.
// A sync changes the collection's range on every slice, and the scroll bar repaints on every
// change of range, although its handle mostly stays on the same pixels. Drawing the style's
// gradients and lines makes Qt's raster engine split the fills across its thread pool and wait
// for it, which on a loaded machine costs a paint several milliseconds per window; a copy of
// the kept picture costs none of that. Under the pointer or in a press it draws as usual.

#include <QImage>
#include <QRect>
#include <QScrollBar>

class KeptScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit KeptScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Everything the style's drawing reads from the scroll bar.
    struct Drawn {
        QSize size;
        QRect handle;
        int state = 0;
        int activeControls = 0;
        qint64 palette = 0;
        qreal ratio = 0;
        const QStyle* style = nullptr;
        bool operator==(const Drawn&) const = default;
    };

    Drawn m_drawn;
    QImage m_picture;
};
