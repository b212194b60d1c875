/*
 * Lays out fixed-size cells in as many columns as the width allows and builds two pickers on that
 * grid, one for colours and one for symbols. A cell carries its value as a dynamic property and
 * asks its picker at paint time whether that value is the current one, so the selection has a
 * single home in the picker. A click stores the value through the setter, which schedules
 * repaints, and then emits the signal; calling the setter from code emits nothing. The grid places
 * its cells again after an added cell and after a resize.
 */
#include "organise/Pickers.h"

#include "model/ColorHex.h"
#include "platform/SymbolCatalogue.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace {

// Both cell classes write this property and valueOf reads it back, so lookups work on plain
// QAbstractButton pointers without a cast.
constexpr char valueProperty[] = "pickerValue";

QString valueOf(const QAbstractButton* cell)
{
    return cell->property(valueProperty).toString();
}

// A round swatch of 28 points; white checkmark when it is the current colour.
class ColorCell : public QAbstractButton {
public:
    ColorCell(const QString& value, const QString& name, QColor fill, const ColorSwatchPicker* picker)
        : m_fill(std::move(fill)), m_picker(picker)
    {
        // The value stays as text beside the resolved fill, because the "Default" cell takes its
        // colour from the palette and not from its value.
        setProperty(valueProperty, value);
        setToolTip(name);
        // ColorSwatchPicker::cell finds cells by this accessible name, so changing it changes that
        // lookup.
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        // The half-point inset makes the circle 27 points wide, which keeps its antialiased edge
        // inside the 28-point widget.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        if (underMouse()) {
            p.setBrush(QColor(0, 0, 0, 25));
            p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        // The texts are compared exactly: "#f36f74" would not check the cell whose value is
        // "#F36F74".
        if (m_picker->hex() == valueOf(this)) {
            const int s = 14;
            // Centres the mark: (28 - 14) / 2 = 7, so it covers points 7 to 21 both ways.
            const QRect r((width() - s) / 2, (height() - s) / 2, s, s);
            // The image is requested in device pixels, 28 by 28 at a ratio of 2, and drawn into 14
            // points, so it stays sharp on dense screens.
            p.drawImage(r, SymbolCatalogue::image(QStringLiteral("checkmark"), r.size() * devicePixelRatioF(), Qt::white));
        }
    }

private:
    QColor m_fill;
    const ColorSwatchPicker* m_picker;
};

// A 32-point symbol cell; the selected one is tinted on a faint rounded plate of the tint.
class SymbolCell : public QAbstractButton {
public:
    SymbolCell(const QString& name, const SymbolPicker* picker) : m_picker(picker)
    {
        setProperty(valueProperty, name);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(32, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = m_picker->symbol() == valueOf(this);
        // Read from the picker at each paint, so a new tint needs no more than a repaint. The
        // plate is a copy, and its lower alpha leaves the ink below at full strength.
        QColor plate = m_picker->tint();
        plate.setAlphaF(0.22);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        // Selection wins over hover, so the selected cell keeps its tinted plate under the mouse.
        if (selected)
            p.fillPath(shape, plate);
        else if (underMouse())
            p.fillPath(shape, QColor(128, 128, 128, 30));
        const QColor ink = selected ? m_picker->tint() : palette().color(QPalette::WindowText);
        const int s = 18;
        const QRect r((width() - s) / 2, (height() - s) / 2, s, s);
        p.drawImage(r, SymbolCatalogue::image(valueOf(this), r.size() * devicePixelRatioF(), ink));
    }

private:
    const SymbolPicker* m_picker;
};

} // namespace

// PickerGrid

PickerGrid::PickerGrid(int minimumColumnWidth, int spacing, QSize cellSize, QWidget* parent)
    : QWidget(parent)
    , m_minimumColumnWidth(minimumColumnWidth)
    , m_spacing(spacing)
    , m_cellSize(cellSize)
{
    // The height follows from the width through heightForWidth: a wider grid has more columns and
    // may need fewer rows.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PickerGrid::addCell(QAbstractButton* cell)
{
    // The grid becomes the cell's owner and deletes it with its other children. QWidget::setParent
    // also hides a widget, so a cell added to a grid already on screen still has to be shown.
    cell->setParent(this);
    m_cells.append(cell);
    place();
}

int PickerGrid::columnsFor(int width) const
{
    // n columns need n * minimum + (n - 1) * spacing points; solved for n, that gives this
    // division. With 30 and 8, a width of 372 gives 380 / 38 = 10 columns and 371 gives 9. The
    // lower bound of 1 keeps later divisions by the column count valid on a very narrow grid.
    return std::max(1, (width + m_spacing) / (m_minimumColumnWidth + m_spacing));
}

int PickerGrid::heightForWidth(int width) const
{
    const int columns = columnsFor(width);
    // Rounds up, so a partly filled last row counts: 16 cells in 10 columns give 25 / 10 = 2 rows,
    // and 28-point cells with a spacing of 8 then need 2 * 28 + 8 = 64 points. An empty grid gives
    // 0 rows and height 0.
    const int rows = int((m_cells.size() + columns - 1) / columns);
    return rows <= 0 ? 0 : rows * m_cellSize.height() + (rows - 1) * m_spacing;
}

QSize PickerGrid::sizeHint() const
{
    // Prefers ten columns, without a spacing after the last: 10 * 38 - 8 = 372 points for the
    // colours and 10 * 40 - 6 = 394 for the symbols.
    const int w = 10 * (m_minimumColumnWidth + m_spacing) - m_spacing;
    return QSize(w, heightForWidth(w));
}

QSize PickerGrid::minimumSizeHint() const
{
    // Room for one column and one row, whatever the number of cells.
    return QSize(m_minimumColumnWidth, m_cellSize.height());
}

void PickerGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void PickerGrid::place()
{
    const int columns = columnsFor(width());
    // Columns share the width; each cell is centred in its column.
    const double columnWidth = columns > 0 ? double(width() - (columns - 1) * m_spacing) / columns : width();
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        const int row = int(i / columns);
        const int column = int(i % columns);
        // Width left over by whole columns is spread among them. At 380 points with 30 and 8 there
        // are 10 columns of 30.8, so a 28-point cell in column 1 starts at 38.8 + 1.4 = 40.2, cut
        // to 40. Cutting after the sum keeps rounding errors from adding up along the row.
        const int x = int(column * (columnWidth + m_spacing) + (columnWidth - m_cellSize.width()) / 2);
        const int y = row * (m_cellSize.height() + m_spacing);
        m_cells[i]->setGeometry(QRect(QPoint(x, y), m_cellSize));
    }
}

// ColorSwatchPicker

const QList<ColorSwatchPicker::Swatch>& ColorSwatchPicker::swatches()
{
    // The names are marked for the translation tools and translated where they are shown.
    static const QList<Swatch> table{
        {QStringLiteral(QT_TR_NOOP("Red")), QStringLiteral("#F36F74")},      {QStringLiteral(QT_TR_NOOP("Orange")), QStringLiteral("#FF8E73")},
        {QStringLiteral(QT_TR_NOOP("Yellow")), QStringLiteral("#F8AE5F")},   {QStringLiteral(QT_TR_NOOP("Gold")), QStringLiteral("#E8CA45")},
        {QStringLiteral(QT_TR_NOOP("Green")), QStringLiteral("#53CD6B")},    {QStringLiteral(QT_TR_NOOP("Teal")), QStringLiteral("#57CFB4")},
        {QStringLiteral(QT_TR_NOOP("Cyan")), QStringLiteral("#5ACCDE")},     {QStringLiteral(QT_TR_NOOP("Blue")), QStringLiteral("#24BAF7")},
        {QStringLiteral(QT_TR_NOOP("Navy")), QStringLiteral("#5874CA")},     {QStringLiteral(QT_TR_NOOP("Purple")), QStringLiteral("#9164C7")},
        {QStringLiteral(QT_TR_NOOP("Lavender")), QStringLiteral("#C085E6")}, {QStringLiteral(QT_TR_NOOP("Pink")), QStringLiteral("#F694D8")},
        {QStringLiteral(QT_TR_NOOP("Gray")), QStringLiteral("#9099A3")},     {QStringLiteral(QT_TR_NOOP("Sage")), QStringLiteral("#9DA79D")},
        {QStringLiteral(QT_TR_NOOP("Tan")), QStringLiteral("#A49995")},
    };
    return table;
}

ColorSwatchPicker::ColorSwatchPicker(bool allowNone, QWidget* parent)
    : PickerGrid(30, 8, QSize(28, 28), parent)
    , m_allowNone(allowNone)
{
    auto add = [this](const QString& value, const QString& name, const QColor& fill) {
        auto* cell = new ColorCell(value, name, fill, this);
        // The value is captured by copy because the click comes long after the constructor's
        // strings are gone.
        connect(cell, &QAbstractButton::clicked, this, [this, value] {
            // Stored before the signal goes out, so a slot that reads hex() already sees the new
            // value.
            setHex(value);
            emit hexPicked(value);
        });
        addCell(cell);
    };
    if (allowNone) {
        QColor none = palette().color(QPalette::PlaceholderText);
        none.setAlphaF(0.3);
        add(QString(""), tr("Default"), none);
    }
    // The fallback handed to colorFromHex along with each swatch's text.
    const QColor accent = palette().color(QPalette::Highlight);
    // Names are translated once, here, so tooltips and accessible names keep the language in use
    // when the picker was made.
    for (const Swatch& s : swatches())
        add(s.hex, tr(s.name.toUtf8().constData()), colorFromHex(s.hex, accent));
}

// Takes a text that no cell carries as well; then no checkmark shows and checkedCell returns null.
void ColorSwatchPicker::setHex(const QString& hex)
{
    m_hex = hex;
    update();
    for (QAbstractButton* c : cells())
        c->update();
}

QAbstractButton* ColorSwatchPicker::checkedCell() const
{
    for (QAbstractButton* c : cells())
        if (valueOf(c) == m_hex)
            return c;
    return nullptr;
}

// Expects the name as shown, that is, translated, and returns null when no cell has it.
QAbstractButton* ColorSwatchPicker::cell(const QString& name) const
{
    for (QAbstractButton* c : cells())
        if (c->accessibleName() == name)
            return c;
    return nullptr;
}

// SymbolPicker

const QStringList& SymbolPicker::symbols()
{
    // The order here is the order of the cells. At the preferred ten columns the 50 names fill
    // five rows.
    static const QStringList names{
        "folder", "folder.fill", "star", "heart", "bolt", "house", "briefcase", "car", "airplane", "music.note",
        "camera", "photo", "video", "mic", "bell", "calendar", "clock", "list.bullet", "checkmark.circle", "doc.text",
        "book", "gamecontroller", "tv", "cart", "creditcard", "gift", "leaf", "flame", "drop", "moon",
        "sun.max", "cloud", "globe", "map", "location", "wrench", "hammer", "gearshape", "terminal", "network",
        "person", "person.2", "message", "envelope", "phone", "tag", "sparkles", "wand.and.stars", "lightbulb", "flag",
    };
    return names;
}

SymbolPicker::SymbolPicker(QWidget* parent)
    : PickerGrid(34, 6, QSize(32, 32), parent)
    , m_tint(palette().color(QPalette::Highlight))
{
    for (const QString& name : symbols()) {
        auto* cell = new SymbolCell(name, this);
        connect(cell, &QAbstractButton::clicked, this, [this, name] {
            // As with the colours, the state changes before the signal, so slots see the new
            // symbol.
            setSymbol(name);
            emit symbolPicked(name);
        });
        addCell(cell);
    }
}

void SymbolPicker::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    for (QAbstractButton* c : cells())
        c->update();
}

void SymbolPicker::setTint(const QColor& tint)
{
    m_tint = tint;
    // The tint shows on the selected cell alone, but repainting them all saves looking that cell
    // up.
    for (QAbstractButton* c : cells())
        c->update();
}

QAbstractButton* SymbolPicker::selectedCell() const
{
    for (QAbstractButton* c : cells())
        if (valueOf(c) == m_symbol)
            return c;
    return nullptr;
}

// Matches the untranslated symbol name, unlike the colour picker's lookup by shown name.
QAbstractButton* SymbolPicker::cell(const QString& name) const
{
    for (QAbstractButton* c : cells())
        if (valueOf(c) == name)
            return c;
    return nullptr;
}
