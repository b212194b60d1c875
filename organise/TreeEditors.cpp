/*
 * Builds the folder and tag sheets around a state object that each sheet owns. A constructor fills
 * the state from its target, creates the controls from that state and only then connects them, so
 * setting the initial values writes nothing back. After that each edit goes straight into the
 * state, and saving hands the state to the context and closes the sheet. Meanwhile the parent
 * picker is refilled when the context reports changes that alter its choices.
 */
#include "organise/TreeEditors.h"

#include "model/ColorHex.h"
#include "organise/Pickers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

void fillParentCombo(QComboBox* combo, const QList<ParentChoice>& choices, PersistentId current)
{
    // Refilling is not the user's choice: nothing is written while it happens.
    const QSignalBlocker quiet(combo);
    // Unblocked, clear() would report index -1, and the sheet's slot would read an empty
    // currentData() and store 0 as the parent.
    combo->clear();
    for (const ParentChoice& c : choices)
        combo->addItem(c.label, qlonglong(c.record));
    // Ids are stored as qlonglong, so the search must convert the same way. An id that is not
    // among the choices gives -1, which leaves nothing selected.
    combo->setCurrentIndex(combo->findData(qlonglong(current)));
}

QComboBox* parentCombo(const QList<ParentChoice>& choices, PersistentId current)
{
    auto* combo = new QComboBox;
    fillParentCombo(combo, choices, current);
    return combo;
}

// The picker follows the folders or tags while the sheet is open (another window may add,
// rename or delete one); it is refilled only when its choices changed.
template <class State, class Target>
void followParentChoices(QDialog* sheet, ObjectContext& context, QComboBox* combo, const Target& target, const PersistentId& chosen)
{
    // The sheet is the connection's context object, so the slot goes away with it and never sees a
    // dead picker. `chosen` is held by reference to reselect the latest pick, not the one at
    // opening; it must therefore refer to a member of the sheet. `shown` keeps the last list
    // between calls.
    QObject::connect(&context, &ObjectContext::changesCoalesced, sheet, [combo, &context, target, &chosen, shown = State::parentChoices(target, context)]() mutable {
        QList<ParentChoice> choices = State::parentChoices(target, context);
        if (choices == shown)
            return;
        shown = std::move(choices);
        fillParentCombo(combo, shown, chosen);
    });
}

} // namespace

// The save callback captures `this` before the members exist, so it may run only once construction
// is over.
FolderEditor::FolderEditor(const FolderEditTarget& target, ObjectContext& context, QWidget* parent)
    : EditorSheet(FolderEditorState::title(target), [this] { save(); }, parent)
    , m_target(target)
    , m_context(context)
    , m_state(FolderEditorState::populate(target, context))
{
    QFormLayout* rows = addSection();
    m_name = new QLineEdit(m_state.name);
    m_name->setPlaceholderText(tr("Name"));
    rows->addRow(tr("Name"), m_name);
    m_parent = parentCombo(FolderEditorState::parentChoices(target, context), m_state.parent);
    rows->addRow(tr("Inside"), m_parent);

    m_color = new ColorSwatchPicker(true);
    m_color->setHex(m_state.colorHex);
    addSection(tr("Color"), m_color);
    m_symbol = new SymbolPicker;
    m_symbol->setSymbol(m_state.symbol);
    addSection(tr("Icon"), m_symbol);
    // Needs the symbol picker to exist already, because the tint is set on it.
    updateTint();
    // Room for the whole icon grid without scrolling.
    resize(520, 640);

    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.name = text;
        setCanSave(EditorRules::canSave(text));
    });
    connect(m_parent, &QComboBox::currentIndexChanged, this, [this] {
        m_state.parent = m_parent->currentData().toLongLong();
    });
    connect(m_color, &ColorSwatchPicker::hexPicked, this, [this](const QString& hex) {
        m_state.colorHex = hex;
        updateTint();
    });
    connect(m_symbol, &SymbolPicker::symbolPicked, this, [this](const QString& s) { m_state.symbol = s; });
    followParentChoices<FolderEditorState>(this, m_context, m_parent, m_target, m_state.parent);
    // textChanged does not fire for the text given at construction, so the first verdict on the
    // name is set by hand.
    setCanSave(EditorRules::canSave(m_state.name));
    focusOnOpen(m_name);
}

void FolderEditor::updateTint()
{
    m_symbol->setTint(folderTint(m_state.colorHex, palette().color(QPalette::Highlight)));
}

void FolderEditor::save()
{
    m_state.save(m_target, m_context);
    accept();
}

// Follows the same order as the folder sheet, without icon or tint. `applyTo` is only kept here
// and takes effect on saving.
TagEditor::TagEditor(const TagEditTarget& target, PersistentId applyTo, ObjectContext& context, QWidget* parent)
    : EditorSheet(TagEditorState::title(target), [this] { save(); }, parent)
    , m_target(target)
    , m_applyTo(applyTo)
    , m_context(context)
    , m_state(TagEditorState::populate(target, context))
{
    QFormLayout* rows = addSection();
    m_name = new QLineEdit(m_state.name);
    m_name->setPlaceholderText(tr("Name"));
    rows->addRow(tr("Name"), m_name);
    m_parent = parentCombo(TagEditorState::parentChoices(target, context), m_state.parent);
    rows->addRow(tr("Nested Under"), m_parent);
    m_color = new ColorSwatchPicker(false);
    m_color->setHex(m_state.colorHex);
    addSection(tr("Color"), m_color);

    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.name = text;
        setCanSave(EditorRules::canSave(text));
    });
    connect(m_parent, &QComboBox::currentIndexChanged, this, [this] {
        m_state.parent = m_parent->currentData().toLongLong();
    });
    connect(m_color, &ColorSwatchPicker::hexPicked, this, [this](const QString& hex) { m_state.colorHex = hex; });
    followParentChoices<TagEditorState>(this, m_context, m_parent, m_target, m_state.parent);
    setCanSave(EditorRules::canSave(m_state.name));
    focusOnOpen(m_name);
}

void TagEditor::save()
{
    m_state.save(m_target, m_applyTo, m_context);
    accept();
}
