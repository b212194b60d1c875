/*
 * Presents the sheet that edits a smart list and the rows that edit its rules. The sheet works on
 * an unsaved state, and the stored list changes only when save writes it. A row edits its own copy
 * of a rule and sends the whole copy out with a change; the sheet puts it into the state by id and
 * recounts the matches. Nothing flows back into a living row: after a rule is added or deleted, or
 * tags or folders change, the rows are deleted and made again from the state. A change that a row
 * does not send is therefore lost at the next rebuild.
 */
#include "organise/SmartListEditor.h"

#include "model/ByName.h"
#include "model/ColorHex.h"
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "organise/EditorStates.h"
#include "organise/Pickers.h"
#include "platform/SymbolCatalogue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include <functional>

using namespace SmartRuleRowModel;

namespace {

// The options' values and the current value must have the same type, as findData compares
// variants. Callers listen to activated, which fires only on a user's choice, so setting the index
// here reports nothing. The combo has no parent until its caller adds it to a layout.
QComboBox* picker(const QString& accessibleName, const QList<Option>& options, const QVariant& current)
{
    auto* combo = new QComboBox;
    combo->setAccessibleName(accessibleName);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const Option& o : options)
        combo->addItem(o.label, o.value);
    // A value no option has (a deleted tag, "never" on a date that always exists) selects none.
    combo->setCurrentIndex(combo->findData(current));
    return combo;
}

// Accepts only what the user's locale reads as a whole number, so the field never shows text
// the rule does not use. A field left empty or half-typed ("-") shows the stored number again.
class LocaleIntegerValidator : public QValidator {
public:
    // The number is fetched through a function because it changes while the field is edited; a
    // copy taken here would restore an outdated one.
    LocaleIntegerValidator(std::function<qint64()> stored, QObject* parent)
        : QValidator(parent)
        , m_stored(std::move(stored))
    {
    }

    State validate(QString& input, int&) const override
    {
        const QLocale locale;
        if (input.isEmpty() || input == locale.negativeSign() || input == locale.positiveSign())
            return Intermediate;
        bool ok = false;
        locale.toLongLong(input, &ok);
        // Invalid makes the line edit refuse the keystroke: 12 passes, 12a does not, and neither
        // does a number too large for qint64.
        return ok ? Acceptable : Invalid;
    }

    // The result must be text that validate accepts, since QLineEdit ends the edit with
    // editingFinished only then.
    void fixup(QString& input) const override { input = QLocale().toString(m_stored()); }

private:
    std::function<qint64()> m_stored;
};

} // namespace

// SmartRuleRow

SmartRuleRow::SmartRuleRow(const SmartRule& rule, const QList<Tag*>& tags, const QList<LibraryFolder*>& folders, QWidget* parent)
    : QWidget(parent)
    , m_rule(rule)
    , m_tags(tags)
    , m_folders(folders)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    auto* first = new QHBoxLayout;
    QList<Option> fields;
    for (SmartRule::Field f : SmartRule::allCases<SmartRule::Field>())
        fields.append({SmartRule::title(f), int(f)});
    m_field = picker(tr("Field"), fields, int(m_rule.field));
    first->addWidget(m_field);
    first->addStretch();
    m_delete = new QToolButton;
    m_delete->setIcon(SymbolCatalogue::icon(QStringLiteral("minus.circle.fill"), QColor(Qt::red)));
    m_delete->setAutoRaise(true);
    m_delete->setAccessibleName(tr("Delete Rule"));
    m_delete->setToolTip(tr("Delete Rule"));
    first->addWidget(m_delete);
    layout->addLayout(first);

    connect(m_field, &QComboBox::activated, this, [this] {
        // Only the field changes: the other values wait for a switch back.
        m_rule.field = SmartRule::Field(m_field->currentData().toInt());
        // The field picker lies outside the value line, so the line can be replaced from the
        // picker's own handler. Writing comes last so that the rule goes out with a color default
        // already filled in.
        buildValueLine();
        write();
    });
    connect(m_delete, &QToolButton::clicked, this, [this] { emit deleteRequested(m_rule.id); });
    buildValueLine();
}

SmartRuleRow::~SmartRuleRow()
{
    // A field that loses the keyboard ends its edit and reads the rule: it must do so while the
    // row is still whole, not while Qt takes the row's children down.
    if (m_text)
        m_text->clearFocus();
}

void SmartRuleRow::write()
{
    emit ruleChanged(m_rule);
}

// Named after the count the stepper shows, which an out-of-range stored count is clamped to.
void SmartRuleRow::labelDays()
{
    const int shown = m_days->value();
    m_days->setSuffix(u' ' + dayUnit(shown));
    m_days->setAccessibleName(dayLabel(shown));
}

void SmartRuleRow::buildValueLine()
{
    // Deleting the line also deletes its controls and ends their connections, so the pointers to
    // them are cleared at once: the destructor and the first picker's handler test m_text and
    // m_days. The first call needs m_valueLine to be null.
    delete m_valueLine;
    m_first = m_second = nullptr;
    m_text = nullptr;
    m_days = nullptr;
    m_valueLine = new QWidget;
    auto* line = new QHBoxLayout(m_valueLine);
    line->setContentsMargins(0, 0, 0, 0);
    static_cast<QVBoxLayout*>(layout())->addWidget(m_valueLine);

    const Editor editor = editorFor(m_rule.field);
    // Comes before the pickers are made, so that the color picker below finds the default text and
    // selects it.
    if (editor == Editor::color && applyColorDefault(m_rule))
        write();
    m_first = picker(firstLabel(m_rule.field), firstOptions(m_rule.field), firstValue(m_rule));
    line->addWidget(m_first);
    connect(m_first, &QComboBox::activated, this, [this] {
        setFirstValue(m_rule, m_first->currentData());
        if (editorFor(m_rule.field) == Editor::date && m_days)
            m_days->setVisible(showsDays(m_rule));
        write();
    });

    switch (editor) {
    case Editor::text:
        m_text = new QLineEdit(m_rule.text);
        m_text->setPlaceholderText(tr("Text"));
        line->addWidget(m_text, 1);
        connect(m_text, &QLineEdit::textEdited, this, [this](const QString& t) {
            m_rule.text = t;
            write();
        });
        break;
    case Editor::number:
        m_text = new QLineEdit(QLocale().toString(m_rule.number));
        m_text->setPlaceholderText(tr("Number"));
        m_text->setMaximumWidth(100);
        m_text->setValidator(new LocaleIntegerValidator([this] { return m_rule.number; }, m_text));
        line->addWidget(m_text);
        line->addStretch();
        connect(m_text, &QLineEdit::textEdited, this, [this](const QString& t) {
            bool ok = false;
            const qint64 n = QLocale().toLongLong(t, &ok);
            // Text that is no number leaves the rule alone. Erasing 12 digit by digit writes 1 and
            // then nothing for the empty field, which shows 1 again once editing ends.
            if (ok) {
                m_rule.number = n;
                write();
            }
        });
        // Once editing ends the field reads the number the rule holds, in the locale's own form.
        connect(m_text, &QLineEdit::editingFinished, this, [this] { m_text->setText(QLocale().toString(m_rule.number)); });
        break;
    case Editor::date:
        m_days = new QSpinBox;
        m_days->setRange(int(minimumDays), int(maximumDays));
        // The clamp makes the value fit the stepper and an int: 0 shows as 1, 5000 as 3650.
        // valueChanged is connected further down, so the rule keeps its stored count until the
        // user changes it.
        m_days->setValue(int(std::clamp(m_rule.days, minimumDays, maximumDays)));
        labelDays();
        m_days->setVisible(showsDays(m_rule));
        line->addWidget(m_days);
        line->addStretch();
        connect(m_days, &QSpinBox::valueChanged, this, [this](int days) {
            m_rule.days = days;
            labelDays();
            write();
        });
        break;
    case Editor::tag:
    case Editor::folder: {
        const bool isTag = editor == Editor::tag;
        // referenceUUID serves both kinds, so a chosen tag's id is still there after a switch to
        // folder, and the folder picker then starts with nothing selected.
        m_second = picker(isTag ? tr("Tag") : tr("Folder"),
                          isTag ? tagOptions(m_tags) : folderOptions(m_folders), m_rule.referenceUUID);
        line->addWidget(m_second);
        line->addStretch();
        connect(m_second, &QComboBox::activated, this, [this] {
            m_rule.referenceUUID = m_second->currentData().toString();
            write();
        });
        break;
    }
    case Editor::color: {
        m_second = new QComboBox;
        m_second->setAccessibleName(tr("Color"));
        m_second->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        const QIcon dot = SymbolCatalogue::icon(QStringLiteral("circle.fill"));
        for (const Option& o : colorOptions())
            m_second->addItem(dot, o.label, o.value);
        m_second->setCurrentIndex(m_second->findData(m_rule.text));
        line->addWidget(m_second);
        line->addStretch();
        connect(m_second, &QComboBox::activated, this, [this] {
            m_rule.text = m_second->currentData().toString();
            write();
        });
        break;
    }
    case Editor::toggle:
        line->addStretch();
        break;
    }
    // Adding the line to the layout has given it the row as parent, so it shows inside the row
    // instead of as a window, and at once if the row is already visible.
    m_valueLine->show();
}

// SmartListEditor

SmartListEditor::SmartListEditor(const SmartListEditTarget& target, ObjectContext& context, SortLabelSource labels, QWidget* parent)
    : EditorSheet(SmartListEditorState::title(target), [this] { save(); }, parent)
    , m_target(target)
    , m_context(context)
    , m_labels(std::move(labels))
    , m_state(SmartListEditorState::populate(target, context))
{
    setMinimumSize(560, 600);
    resize(600, 720);

    QFormLayout* top = addSection();
    m_name = new QLineEdit(m_state.name);
    m_name->setPlaceholderText(tr("Name"));
    top->addRow(tr("Name"), m_name);
    m_match = new QComboBox;
    m_match->addItem(tr("All of the rules"), true);
    m_match->addItem(tr("Any of the rules"), false);
    m_match->setCurrentIndex(m_state.rules.matchAll ? 0 : 1);
    top->addRow(tr("Match"), m_match);
    m_includeMissing = new QCheckBox(tr("Include shortcuts missing from Shortcuts"));
    m_includeMissing->setChecked(m_state.rules.includeMissing);
    top->addRow(m_includeMissing);

    auto* rulesHeader = new QWidget;
    auto* headerLine = new QHBoxLayout(rulesHeader);
    headerLine->setContentsMargins(0, 0, 0, 0);
    auto* rulesTitle = new QLabel(tr("Rules"));
    headerLine->addWidget(rulesTitle);
    headerLine->addStretch();
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("matchCount"));
    headerLine->addWidget(m_count);
    auto* rulesBody = new QWidget;
    auto* rulesLayout = new QVBoxLayout(rulesBody);
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    // The rows get a layout of their own so that rows added later stay above the Add Rule button.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(4);
    rulesLayout->addLayout(m_rowsLayout);
    m_addRule = new QPushButton(SymbolCatalogue::icon(QStringLiteral("plus.circle.fill"), palette().color(QPalette::Highlight)),
                                tr("Add Rule"));
    m_addRule->setFlat(true);
    auto* addLine = new QHBoxLayout;
    addLine->addWidget(m_addRule);
    addLine->addStretch();
    rulesLayout->addLayout(addLine);
    addSection(rulesHeader, rulesBody);

    QFormLayout* sort = addSection(tr("Sort"));
    m_sort = new QComboBox;
    for (ShortcutSort key : ShortcutSort::allCases())
        m_sort->addItem(m_labels.title ? m_labels.title(key) : key.rawValue(), int(key.key()));
    m_sort->setCurrentIndex(m_sort->findData(int(m_state.rules.sort.key())));
    sort->addRow(tr("Sort by"), m_sort);
    m_order = new QComboBox;
    // The texts come from updateOrderLabels, as they depend on the sort key; the values stay
    // fixed, so relabelling does not change the choice.
    m_order->addItem(QString(), true);
    m_order->addItem(QString(), false);
    m_order->setCurrentIndex(m_state.rules.ascending ? 0 : 1);
    sort->addRow(tr("Order"), m_order);
    updateOrderLabels();

    m_color = new ColorSwatchPicker(false);
    m_color->setHex(m_state.colorHex);
    addSection(tr("Color"), m_color);
    m_symbol = new SymbolPicker;
    m_symbol->setSymbol(m_state.symbol);
    m_symbol->setTint(colorFromHex(m_state.colorHex, palette().color(QPalette::Highlight)));
    addSection(tr("Icon"), m_symbol);

    // textChanged, unlike textEdited, also fires when code sets the text, so the state and the
    // Save button cannot fall behind the field.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.name = text;
        setCanSave(EditorRules::canSave(text));
    });
    connect(m_match, &QComboBox::activated, this, [this] {
        m_state.rules.matchAll = m_match->currentData().toBool();
        updateCount();
    });
    connect(m_includeMissing, &QCheckBox::toggled, this, [this](bool on) {
        m_state.rules.includeMissing = on;
        updateCount();
    });
    connect(m_addRule, &QPushButton::clicked, this, [this] {
        // The button is not part of a row, so the rows can be rebuilt right here, which a row's
        // own signal would not allow.
        m_state.addRule();
        rebuildRows();
    });
    connect(m_sort, &QComboBox::activated, this, [this] {
        // Unlike the toolbar, the direction stays as it was.
        m_state.rules.sort = ShortcutSort(ShortcutSort::Key(m_sort->currentData().toInt()));
        updateOrderLabels();
    });
    connect(m_order, &QComboBox::activated, this, [this] { m_state.rules.ascending = m_order->currentData().toBool(); });
    connect(m_color, &ColorSwatchPicker::hexPicked, this, [this](const QString& hex) {
        m_state.colorHex = hex;
        m_symbol->setTint(colorFromHex(hex, palette().color(QPalette::Highlight)));
    });
    connect(m_symbol, &SymbolPicker::symbolPicked, this, [this](const QString& s) { m_state.symbol = s; });
    // The count follows the library while the sheet is open, too, and the rules' tag and folder
    // pickers follow the tags and folders (another window may add, rename or delete one).
    connect(&m_context, &ObjectContext::changesCoalesced, this, [this] {
        // A rebuild replaces the field the user may be typing in and drops the keyboard focus, so
        // it runs only when the pickers would show something else.
        if (pickerChoices() != m_pickerChoices)
            rebuildRows();
        else
            updateCount();
    });

    setCanSave(EditorRules::canSave(m_state.name));
    rebuildRows();
    focusOnOpen(m_name);
}

void SmartListEditor::rebuildRows()
{
    // The rows are deleted on the spot, so this must not run inside a signal from one of them.
    // Each new row starts from m_state, which already holds what the old ones reported.
    qDeleteAll(m_rows);
    m_rows.clear();
    const QList<Tag*> tags = ByName::tags(m_context);
    const QList<LibraryFolder*> folders = ByName::folders(m_context);
    // Taken together with the lists the rows get, so the next change is compared with what is on
    // screen.
    m_pickerChoices = pickerChoices();
    // A shown colour rule writes its default here too: a row cannot report what it writes
    // while it is being made, before anything listens to it.
    for (SmartRule& rule : m_state.rules.rules)
        applyColorDefault(rule);
    for (const SmartRule& rule : std::as_const(m_state.rules.rules)) {
        auto* row = new SmartRuleRow(rule, tags, folders);
        connect(row, &SmartRuleRow::ruleChanged, this, [this](const SmartRule& r) {
            m_state.updateRule(r);
            updateCount();
        });
        connect(row, &SmartRuleRow::deleteRequested, this, [this](const QUuid& id) {
            // id refers to the row's own copy of the rule, not to the element being removed, so it
            // stays valid during the removal.
            m_state.deleteRule(id);
            // The row that asked is deleted on the next turn, once its click has returned.
            QMetaObject::invokeMethod(this, &SmartListEditor::rebuildRows, Qt::QueuedConnection);
            updateCount();
        });
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    updateCount();
}

QStringList SmartListEditor::pickerChoices() const
{
    // What the rows' pickers show of each tag and folder: its identity, name and place.
    QStringList out;
    // The kind letter keeps a tag and a folder with the same id apart, and 0 stands for no parent:
    // tag 7 named Work under tag 3 gives "t7 3 Work". The name is filled in last, because a %1
    // inside it would be taken for a placeholder by a later arg().
    for (const Tag* t : ByName::tags(m_context))
        out << QStringLiteral("t%1 %2 %3").arg(t->persistentId()).arg(t->parent() ? t->parent()->persistentId() : 0).arg(t->name());
    for (const LibraryFolder* f : ByName::folders(m_context))
        out << QStringLiteral("f%1 %2 %3").arg(f->persistentId()).arg(f->parent() ? f->parent()->persistentId() : 0).arg(f->name());
    return out;
}

void SmartListEditor::updateCount()
{
    QList<ShortcutItem*> shortcuts;
    try {
        shortcuts = m_context.fetch<ShortcutItem>();
    } catch (const StoreError&) {
    }
    m_count->setText(SmartListEditorState::countText(m_state.matchingCount(shortcuts)));
}

void SmartListEditor::updateOrderLabels()
{
    // Items 0 and 1 carry true and false, so the ascending label must go to 0. Changing a text
    // leaves the selected index alone.
    const ShortcutSort key = m_state.rules.sort;
    m_order->setItemText(0, m_labels.orderLabel ? m_labels.orderLabel(key, true) : tr("Ascending"));
    m_order->setItemText(1, m_labels.orderLabel ? m_labels.orderLabel(key, false) : tr("Descending"));
}

void SmartListEditor::save()
{
    // A list deleted while the sheet was open makes save return null and write nothing; the sheet
    // closes in either case.
    m_state.save(m_target, m_context);
    accept();
}
