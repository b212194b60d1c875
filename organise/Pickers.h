#pragma once

// The colour and symbol grids of the editors. Each shows the value it is given and reports the
// cell the user picks; the editor keeps the value and decides when a record changes.

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

// Fixed-size cells in as many columns as fit the width, filled row by row.
class PickerGrid : public QWidget {
    Q_OBJECT
public:
    PickerGrid(int minimumColumnWidth, int spacing, QSize cellSize, QWidget* parent = nullptr);
    void addCell(QAbstractButton* cell);
    const QList<QAbstractButton*>& cells() const { return m_cells; }
    int columnCount() const { return columnsFor(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int columnsFor(int width) const;
    void place();

    int m_minimumColumnWidth;
    int m_spacing;
    QSize m_cellSize;
    QList<QAbstractButton*> m_cells;
};

class ColorSwatchPicker : public PickerGrid {
    Q_OBJECT
public:
    struct Swatch {
        QString name;
        QString hex;
    };
    static const QList<Swatch>& swatches();

    // With allowNone, a "Default" cell comes first and picks the empty text.
    explicit ColorSwatchPicker(bool allowNone, QWidget* parent = nullptr);

    QString hex() const { return m_hex; }
    void setHex(const QString& hex);
    bool allowNone() const { return m_allowNone; }
    // The cell that shows the checkmark, or null: the one whose value equals hex exactly.
    QAbstractButton* checkedCell() const;
    QAbstractButton* cell(const QString& name) const;

signals:
    // A cell was picked; also when it was the current one.
    void hexPicked(const QString& hex);

private:
    bool m_allowNone;
    QString m_hex;
};

class SymbolPicker : public PickerGrid {
    Q_OBJECT
public:
    static const QStringList& symbols();

    explicit SymbolPicker(QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);
    QAbstractButton* selectedCell() const;
    QAbstractButton* cell(const QString& name) const;

signals:
    void symbolPicked(const QString& symbol);

private:
    QString m_symbol;
    QColor m_tint;
};
