#pragma once

// What the smart-list editor and its rule rows hold and offer: the editor's state with its live
// count and Save, and for one rule the controls its field shows and the options they carry.

#include "model/ShortcutSort.h"
#include "model/SmartRules.h"
#include "organise/EditTargets.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class LibraryFolder;
class ShortcutItem;
class Tag;

// The sort-key titles and order labels the collection toolbar shows, handed in by the shell.
struct SortLabelSource {
    std::function<QString(ShortcutSort)> title;
    std::function<QString(ShortcutSort, bool ascending)> orderLabel;
};

struct SmartListEditorState {
    QString name;
    QString symbol = QStringLiteral("sparkles");
    QString colorHex = QStringLiteral("#AF52DE");
    SmartRuleSet rules; // the default rule set

    static SmartListEditorState populate(const SmartListEditTarget& target, const ObjectContext& context);
    static QString title(const SmartListEditTarget& target);
    // The shortcuts the unsaved rules match.
    qsizetype matchingCount(const QList<ShortcutItem*>& shortcuts, const QDateTime& now = QDateTime()) const;
    // The count in the locale's format, then " match".
    static QString countText(qsizetype count);
    void addRule();
    void deleteRule(const QUuid& id);
    // Replaces the rule with the same id.
    void updateRule(const SmartRule& rule);
    // Writes the edited list (null when it is gone) or inserts a new one below every other list;
    // then saves.
    SmartList* save(const SmartListEditTarget& target, ObjectContext& context) const;
};

namespace SmartRuleRowModel {

enum class Editor { text, tag, folder, toggle, number, date, color };
Editor editorFor(SmartRule::Field field);

// One picker option: its label and the value it writes (an enum case as int, a Bool as 1/0, or text).
struct Option {
    QString label;
    QVariant value;
};

// The first control of the field: its accessible label and options.
QString firstLabel(SmartRule::Field field);
QList<Option> firstOptions(SmartRule::Field field);
// The first control's current value for the rule.
QVariant firstValue(const SmartRule& rule);
// Writes the first control's choice into the rule.
void setFirstValue(SmartRule& rule, const QVariant& value);

// The second picker of tag and folder rules: "any ..." (empty text), then the records.
QList<Option> tagOptions(const QList<Tag*>& tags);
QList<Option> folderOptions(const QList<LibraryFolder*>& folders);
// The colour names, in palette order.
QList<Option> colorOptions();

// "day" for 1, else "days"; the one place the stepper's label and its spoken name get it from.
QString dayUnit(qint64 days);
// "1 day", else "N days".
QString dayLabel(qint64 days);
constexpr qint64 minimumDays = 1;
constexpr qint64 maximumDays = 3650;
// Whether the day stepper shows.
bool showsDays(const SmartRule& rule);
// A colour rule shown with no colour text gets "Blue"; true when the rule changed.
bool applyColorDefault(SmartRule& rule);

} // namespace SmartRuleRowModel
