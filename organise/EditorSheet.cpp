/*
 * Builds a modal dialog frame around a form that its editors fill. The constructor lays out the
 * heading, a scrolling form and the button row. The addSection overloads then append groups
 * through sectionFrame, which puts each on a plate. Saving runs the caller's callback and leaves
 * closing to it. The Save button's enabled state is the one place that records whether saving is
 * allowed.
 */
#include "organise/EditorSheet.h"

#include "platform/ShownText.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

EditorSheet::EditorSheet(const QString& title, std::function<void()> onSave, QWidget* parent)
    : QDialog(parent)
    , m_title(title)
    , m_onSave(std::move(onSave))
{
    setWindowTitle(ShownText::forWindowTitle(title));
    setMinimumSize(minimumFrameSize);
    setModal(true);

    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("editorTitle"));
    // A title can hold a user's text; plain format shows characters such as < as typed instead of
    // as markup.
    heading->setTextFormat(Qt::PlainText);
    QFont hf = heading->font();
    hf.setBold(true);
    hf.setPointSizeF(hf.pointSizeF() * 1.25);
    heading->setFont(hf);

    auto* formHost = new QWidget;
    m_form = new QVBoxLayout(formHost);
    m_form->setContentsMargins(20, 4, 20, 12);
    m_form->setSpacing(14);
    // The stretch keeps sections packed at the top. It must stay the last item, because
    // sectionFrame inserts just before it.
    m_form->addStretch();
    auto* scroll = new QScrollArea;
    // The form follows the viewport's width, which matters because the horizontal bar is switched
    // off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(formHost);

    m_cancel = new QPushButton(tr("Cancel"));
    m_save = new QPushButton(tr("Save"));
    m_save->setDefault(true);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take Return
    // away from Save.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a sheet given no save action ignores the
        // click.
        if (m_save->isEnabled() && m_onSave)
            m_onSave();
    });
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 8, 20, 16);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(8);
    auto* headingRow = new QHBoxLayout;
    headingRow->setContentsMargins(20, 0, 20, 0);
    headingRow->addWidget(heading);
    layout->addLayout(headingRow);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);
}

bool EditorSheet::canSave() const
{
    return m_save->isEnabled();
}

void EditorSheet::setCanSave(bool canSave)
{
    m_save->setEnabled(canSave);
}

QWidget* EditorSheet::headerLabel(const QString& header) const
{
    // No header at all, rather than an empty label, so that sectionFrame adds neither a blank row
    // nor its spacing.
    if (header.isEmpty())
        return nullptr;
    auto* label = new QLabel(header);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Adds a section to the form and hands back, through body, the plate's empty layout for the caller
// to fill. A null header is allowed.
QWidget* EditorSheet::sectionFrame(QWidget* header, QVBoxLayout*& body)
{
    auto* section = new QWidget;
    auto* outer = new QVBoxLayout(section);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    if (header) {
        // Section headers are small, bold and muted, the labels inside them too.
        QFont f = header->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 0.9);
        QPalette p = header->palette();
        p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
        header->setFont(f);
        header->setPalette(p);
        for (QWidget* child : header->findChildren<QWidget*>()) {
            child->setFont(f);
            child->setPalette(p);
        }
        outer->addWidget(header);
    }
    // The grouped look: rows on a rounded plate a shade off the window.
    auto* plate = new QFrame;
    // The name limits the style rule to the plate itself. A bare QFrame selector would also draw
    // borders around labels inside it, since QLabel is a QFrame.
    plate->setObjectName(QStringLiteral("editorSection"));
    const QColor base = palette().color(QPalette::Base);
    const QColor edge = palette().color(QPalette::Mid);
    plate->setStyleSheet(QStringLiteral("QFrame#editorSection { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(base.name(), edge.name()));
    body = new QVBoxLayout(plate);
    body->setContentsMargins(12, 10, 12, 10);
    outer->addWidget(plate);
    // With two sections and the stretch, count is 3, so the new section goes in at index 2 and the
    // stretch moves to 3.
    m_form->insertWidget(m_form->count() - 1, section);
    return section;
}

QFormLayout* EditorSheet::addSection(const QString& header)
{
    QVBoxLayout* body = nullptr;
    sectionFrame(headerLabel(header), body);
    auto* rows = new QFormLayout;
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows->setHorizontalSpacing(16);
    rows->setVerticalSpacing(10);
    body->addLayout(rows);
    return rows;
}

void EditorSheet::addSection(const QString& header, QWidget* content)
{
    addSection(headerLabel(header), content);
}

void EditorSheet::addSection(QWidget* header, QWidget* content)
{
    QVBoxLayout* body = nullptr;
    sectionFrame(header, body);
    body->addWidget(content);
}

void EditorSheet::focusOnOpen(QWidget* field)
{
    // The sheet is not shown yet: this makes the field the one its window focuses when shown.
    field->setFocus(Qt::OtherFocusReason);
}
