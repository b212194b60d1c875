/*
 * Keeps the smart-list editor's unsaved values and decides which controls a rule's field gets.
 * populate copies a stored list into plain values, the rule calls change only that copy, and save
 * alone writes to the context. The functions for a rule's first control start from editorFor: it
 * sorts a field into an editor kind, and that kind picks the label, the options and the rule
 * member behind the control. firstOptions and firstValue must therefore give the same value type
 * for a kind, or the picker would not find the current value among its options.
 */
#include "organise/SmartListEditing.h"

#include "model/ColorHex.h"
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/Tag.h"
#include "organise/EditorStates.h"
#include "organise/OutlineActions.h"
#include "platform/ShownText.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

namespace {
// The smart-list editor's fixed texts, for translation.
struct Texts {
    // Gives the free functions and the plain state struct a tr(). SmartListEditing is the context
    // under which translations are looked up, so renaming it would lose the existing ones.
    Q_DECLARE_TR_FUNCTIONS(SmartListEditing)
};
} // namespace

SmartListEditorState SmartListEditorState::populate(const SmartListEditTarget& target, const ObjectContext& context)
{
    SmartListEditorState s;
    if (SmartList* list = target.isEdit() ? target.list(context) : nullptr) {
        s.name = list->name();
        s.symbol = list->symbolName();
        s.colorHex = list->colorHex();
        s.rules = list->rules();
    }
    return s;
}

QString SmartListEditorState::title(const SmartListEditTarget& target)
{
    return target.isEdit() ? Texts::tr("Edit Smart List") : Texts::tr("New Smart List");
}

qsizetype SmartListEditorState::matchingCount(const QList<ShortcutItem*>& shortcuts, const QDateTime& now) const
{
    return rules.count(shortcuts, now);
}

QString SmartListEditorState::countText(qsizetype count)
{
    // The cast picks one integer overload of QLocale::toString whatever type qsizetype is on the
    // platform. In US English 1200 reads "1,200 match".
    return Texts::tr("%1 match").arg(QLocale().toString(qint64(count)));
}

void SmartListEditorState::addRule()
{
    rules.rules.append(SmartRule());
}

void SmartListEditorState::deleteRule(const QUuid& id)
{
    rules.rules.removeIf([&id](const SmartRule& r) { return r.id == id; });
}

void SmartListEditorState::updateRule(const SmartRule& rule)
{
    // An id no longer in the set changes nothing, so a late report from a row whose rule was
    // deleted cannot bring the rule back.
    for (SmartRule& r : rules.rules)
        if (r.id == rule.id)
            r = rule;
}

SmartList* SmartListEditorState::save(const SmartListEditTarget& target, ObjectContext& context) const
{
    const QString n = EditorRules::savedName(name);
    SmartList* list = nullptr;
    if (target.isEdit()) {
        list = target.list(context);
        if (!list)
            return nullptr;
        list->setName(n);
        list->setSymbolName(symbol);
        list->setColorHex(colorHex);
        list->setRules(rules);
    } else {
        QList<SmartList*> all;
        // A failed fetch leaves the list empty, and the new smart list then gets order 0, as the
        // very first one does.
        try {
            all = context.fetch<SmartList>();
        } catch (const StoreError&) {
        }
        qint64 order = 0;
        if (!all.isEmpty()) {
            // The highest order plus one puts the new list last without renumbering: orders 0, 1
            // and 5 give 6. max_element returns end() on an empty list, hence the check before the
            // result is dereferenced.
            const auto last = std::max_element(all.begin(), all.end(), [](const SmartList* a, const SmartList* b) {
                return a->sortOrder() < b->sortOrder();
            });
            order = (*last)->sortOrder() + 1;
        }
        auto made = std::make_unique<SmartList>(n, rules);
        made->setSymbolName(symbol);
        made->setColorHex(colorHex);
        made->setSortOrder(order);
        list = context.insert(std::move(made));
    }
    context.trySave();
    return list;
}

namespace SmartRuleRowModel {

using Field = SmartRule::Field;

Editor editorFor(Field field)
{
    // With no default case the compiler can warn when a new field is not sorted into a kind; the
    // return below serves values outside the enum.
    switch (field) {
    case Field::name:
    case Field::subtitle:
    case Field::notes:
    case Field::nativeFolder: return Editor::text;
    case Field::tag: return Editor::tag;
    case Field::folder: return Editor::folder;
    case Field::favorite:
    case Field::acceptsInput:
    case Field::missing: return Editor::toggle;
    case Field::actionCount:
    case Field::runCount: return Editor::number;
    case Field::dateAdded:
    case Field::modified:
    case Field::lastRun: return Editor::date;
    case Field::color: return Editor::color;
    }
    return Editor::text;
}

namespace {
QList<Option> yesNo(const QString& yes, const QString& no)
{
    return {{yes, true}, {no, false}};
}
} // namespace

QString firstLabel(Field field)
{
    switch (editorFor(field)) {
    case Editor::text:
    case Editor::number:
    case Editor::date: return Texts::tr("Comparison");
    case Editor::tag: return Texts::tr("Has");
    case Editor::folder: return Texts::tr("In");
    case Editor::toggle: return Texts::tr("Value");
    case Editor::color: return Texts::tr("Is");
    }
    return {};
}

QList<Option> firstOptions(Field field)
{
    using T = SmartRule::TextOp;
    using N = SmartRule::NumberOp;
    using D = SmartRule::DateOp;
    switch (editorFor(field)) {
    case Editor::text:
        return {{Texts::tr("contains"), int(T::contains)}, {Texts::tr("does not contain"), int(T::notContains)},
                {Texts::tr("is"), int(T::equals)}, {Texts::tr("begins with"), int(T::beginsWith)},
                {Texts::tr("ends with"), int(T::endsWith)}};
    case Editor::number:
        return {{Texts::tr("is"), int(N::equals)}, {Texts::tr("is greater than"), int(N::greaterThan)},
                {Texts::tr("is less than"), int(N::lessThan)}};
    case Editor::date: {
        QList<Option> out{{Texts::tr("in the last"), int(D::withinDays)}, {Texts::tr("not in the last"), int(D::notWithinDays)}};
        if (field == Field::lastRun)
            out.append({Texts::tr("never"), int(D::never)});
        return out;
    }
    case Editor::tag: return yesNo(Texts::tr("has"), Texts::tr("does not have"));
    case Editor::folder: return yesNo(Texts::tr("is in"), Texts::tr("is not in"));
    case Editor::toggle: return field == Field::missing ? yesNo(Texts::tr("is missing"), Texts::tr("is present")) : yesNo(Texts::tr("is on"), Texts::tr("is off"));
    case Editor::color: return yesNo(Texts::tr("is"), Texts::tr("is not"));
    }
    return {};
}

QVariant firstValue(const SmartRule& rule)
{
    switch (editorFor(rule.field)) {
    case Editor::text: return int(rule.textOp);
    case Editor::number: return int(rule.numberOp);
    case Editor::date: return int(rule.dateOp);
    // Tag, folder, toggle and color rules share boolValue, so a choice of "is on" becomes "has"
    // when the field switches to a tag.
    default: return rule.boolValue;
    }
}

void setFirstValue(SmartRule& rule, const QVariant& value)
{
    switch (editorFor(rule.field)) {
    case Editor::text: rule.textOp = SmartRule::TextOp(value.toInt()); break;
    case Editor::number: rule.numberOp = SmartRule::NumberOp(value.toInt()); break;
    case Editor::date: rule.dateOp = SmartRule::DateOp(value.toInt()); break;
    default: rule.boolValue = value.toBool(); break;
    }
}

QList<Option> tagOptions(const QList<Tag*>& tags)
{
    QList<Option> out{{Texts::tr("any tag"), QStringLiteral("")}};
    for (const Tag* t : tags)
        out.append({ShownText::oneLine(t->name()), t->uuid()});
    return out;
}

QList<Option> folderOptions(const QList<LibraryFolder*>& folders)
{
    QList<Option> out{{Texts::tr("any folder"), QStringLiteral("")}};
    for (const FolderOutlineEntry& e : LibraryFolder::outline(folders))
        out.append({OutlineActions::outlineLabel(e.folder->name(), e.depth), e.folder->uuid()});
    return out;
}

QList<Option> colorOptions()
{
    QList<Option> out;
    for (const NamedColor& c : namedColorPalette())
        out.append({shownColorName(c.name), c.name});
    return out;
}

QString dayUnit(qint64 days)
{
    return days == 1 ? Texts::tr("day") : Texts::tr("days");
}

QString dayLabel(qint64 days)
{
    return QString::number(days) + u' ' + dayUnit(days);
}

bool showsDays(const SmartRule& rule)
{
    // dateOp keeps its value while the rule has another kind of field, so the kind must be tested
    // as well.
    return editorFor(rule.field) == Editor::date && rule.dateOp != SmartRule::DateOp::never;
}

bool applyColorDefault(SmartRule& rule)
{
    // text also serves the text fields: words typed for a name rule stay when the field becomes
    // color, and only an empty text is filled.
    if (rule.field != Field::color || !rule.text.isEmpty())
        return false;
    // This has to be a name from the palette, or the color picker would find no option to select.
    rule.text = QStringLiteral("Blue");
    return true;
}

} // namespace SmartRuleRowModel
