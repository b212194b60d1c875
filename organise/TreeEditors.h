#pragma once

// The folder and tag editor sheets: name, parent and colour (and a folder's icon), kept in the
// sheet until "Save" writes them.

#include "organise/EditTargets.h"
#include "organise/EditorSheet.h"
#include "organise/EditorStates.h"

class ColorSwatchPicker;
class QComboBox;
class QLineEdit;
class SymbolPicker;

class FolderEditor : public EditorSheet {
    Q_OBJECT
public:
    FolderEditor(const FolderEditTarget& target, ObjectContext& context, QWidget* parent = nullptr);

    const FolderEditorState& state() const { return m_state; }
    QLineEdit* nameField() const { return m_name; }
    QComboBox* parentPicker() const { return m_parent; }
    ColorSwatchPicker* colorPicker() const { return m_color; }
    SymbolPicker* symbolPicker() const { return m_symbol; }

private:
    void save();
    void updateTint();

    FolderEditTarget m_target;
    ObjectContext& m_context;
    FolderEditorState m_state;
    QLineEdit* m_name;
    QComboBox* m_parent;
    ColorSwatchPicker* m_color;
    SymbolPicker* m_symbol;
};

class TagEditor : public EditorSheet {
    Q_OBJECT
public:
    // A new tag is also added to the shortcut `applyTo` (0: none).
    TagEditor(const TagEditTarget& target, PersistentId applyTo, ObjectContext& context, QWidget* parent = nullptr);

    const TagEditorState& state() const { return m_state; }
    QLineEdit* nameField() const { return m_name; }
    QComboBox* parentPicker() const { return m_parent; }
    ColorSwatchPicker* colorPicker() const { return m_color; }

private:
    void save();

    TagEditTarget m_target;
    PersistentId m_applyTo;
    ObjectContext& m_context;
    TagEditorState m_state;
    QLineEdit* m_name;
    QComboBox* m_parent;
    ColorSwatchPicker* m_color;
};
