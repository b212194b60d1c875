#pragma once

// The smart-list editor sheet and its rule rows. Every control writes into the sheet's own copy
// of the rule set, and the match count follows at once; only "Save" writes the list.

#include "organise/EditorSheet.h"
#include "organise/SmartListEditing.h"

#include <QStringList>
#include <QWidget>

class ColorSwatchPicker;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class SymbolPicker;

// One rule: its field, then the controls that suit the field. Writes only through ruleChanged.
class SmartRuleRow : public QWidget {
    Q_OBJECT
public:
    SmartRuleRow(const SmartRule& rule, const QList<Tag*>& tags, const QList<LibraryFolder*>& folders, QWidget* parent = nullptr);
    ~SmartRuleRow() override;

    const SmartRule& rule() const { return m_rule; }
    QComboBox* fieldPicker() const { return m_field; }
    QToolButton* deleteButton() const { return m_delete; }
    // The controls of the value line that the current field shows (null when it shows none).
    QComboBox* firstPicker() const { return m_first; }
    QComboBox* secondPicker() const { return m_second; }
    QLineEdit* textField() const { return m_text; }
    QSpinBox* dayStepper() const { return m_days; }

signals:
    void ruleChanged(const SmartRule& rule);
    void deleteRequested(const QUuid& id);

private:
    void buildValueLine();
    void labelDays();
    void write();

    SmartRule m_rule;
    QList<Tag*> m_tags;
    QList<LibraryFolder*> m_folders;
    QComboBox* m_field;
    QToolButton* m_delete;
    QWidget* m_valueLine = nullptr;
    QComboBox* m_first = nullptr;
    QComboBox* m_second = nullptr;
    QLineEdit* m_text = nullptr;
    QSpinBox* m_days = nullptr;
};

class SmartListEditor : public EditorSheet {
    Q_OBJECT
public:
    SmartListEditor(const SmartListEditTarget& target, ObjectContext& context, SortLabelSource labels, QWidget* parent = nullptr);

    const SmartListEditorState& state() const { return m_state; }
    QLineEdit* nameField() const { return m_name; }
    QComboBox* matchPicker() const { return m_match; }
    QCheckBox* includeMissingToggle() const { return m_includeMissing; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* addRuleButton() const { return m_addRule; }
    QList<SmartRuleRow*> ruleRows() const { return m_rows; }
    QComboBox* sortPicker() const { return m_sort; }
    QComboBox* orderPicker() const { return m_order; }
    ColorSwatchPicker* colorPicker() const { return m_color; }
    SymbolPicker* symbolPicker() const { return m_symbol; }

private:
    void rebuildRows();
    // Every tag and folder as the rule pickers show it, to tell when they must be rebuilt.
    QStringList pickerChoices() const;
    void updateCount();
    void updateOrderLabels();
    void save();

    SmartListEditTarget m_target;
    ObjectContext& m_context;
    SortLabelSource m_labels;
    SmartListEditorState m_state;
    QLineEdit* m_name;
    QComboBox* m_match;
    QCheckBox* m_includeMissing;
    QLabel* m_count;
    QVBoxLayout* m_rowsLayout;
    QList<SmartRuleRow*> m_rows;
    QStringList m_pickerChoices;
    QPushButton* m_addRule;
    QComboBox* m_sort;
    QComboBox* m_order;
    ColorSwatchPicker* m_color;
    SymbolPicker* m_symbol;
};
