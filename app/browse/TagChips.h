#pragma once

// Tags as removable chips that wrap from line to line like words, followed in the same flow by
// one more widget (the detail pane's "Add Tag" menu). FlowLayout does the wrapping: subviews
// left to right at their ideal sizes, a new line when the next would pass the right edge.

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class Tag;

namespace Flow {
// The size the flow needs: the available width (400 when none is proposed) by the height of its lines.
QSizeF size(const QList<QSizeF>& ideals, std::optional<qreal> proposedWidth, qreal spacing);
// The top-left corner of each subview inside the bounds.
QList<QPointF> place(const QList<QSizeF>& ideals, const QRectF& bounds, qreal spacing);
} // namespace Flow

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(qreal spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    QList<QSizeF> ideals() const;
    QList<QLayoutItem*> m_items;
    qreal m_spacing;
};

// One chip: a dot of the tag's colour, its name and a remove button.
class TagChip : public QWidget {
    Q_OBJECT
public:
    TagChip(Tag& tag, QWidget* parent = nullptr);
    class QToolButton* removeButton() const { return m_remove; }
    QString name() const { return m_name; }
    // Whether this chip already draws the tag as it is now (same record, name and colour).
    bool shows(const Tag& tag) const;

signals:
    void removeClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Tag* m_tag;
    QString m_colorHex;
    QString m_name;
    QColor m_color;
    class QToolButton* m_remove;
};

class TagChipFlow : public QWidget {
    Q_OBJECT
public:
    // `trailing` follows the last chip; the flow takes it over.
    TagChipFlow(QWidget* trailing, QWidget* parent = nullptr);
    // The chips, in the order given; `onRemove` is called with the chip's tag. Chips that
    // already show the same tags are kept as they are.
    void setTags(const QList<Tag*>& tags, std::function<void(Tag*)> onRemove);
    QList<TagChip*> chips() const { return m_chips; }

private:
    FlowLayout* m_layout;
    QWidget* m_trailing;
    QList<TagChip*> m_chips;
    std::function<void(Tag*)> m_onRemove;
};
