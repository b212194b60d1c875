#pragma once

// The inspector's pane for the selected shortcut: header (icon, name, subtitle, notes on
// missing and placeholder items), run block (optional input, run and open buttons), and the
// "Organize", "Notes" and "Details" groups. Every edit is written into the record and saved at
// once. What each part shows is computed by plain functions, tested on their own.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class BrowseServices;
class LibraryFolder;
class LibraryNavigation;
class ObjectContext;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ShortcutIconView;
class ShortcutItem;
class Tag;
class TagChipFlow;

namespace ShortcutDetails {

struct Row {
    QString title;
    QString value;
    friend bool operator==(const Row&, const Row&) = default;
};

// The nine rows of "Details".
QList<Row> rows(const ShortcutItem& item);
// Abbreviated date and shortened time in the user's locale and time zone.
QString dateTimeText(const QDateTime& date);
bool showsMissingNote(const ShortcutItem& item);
bool showsPlaceholderNote(const ShortcutItem& item);

struct RunButton {
    QString title; // "Running…" or "Run Shortcut"
    bool running = false;
    bool enabled = true;
};
RunButton runButton(const ShortcutItem& item, bool running);
// The input handed to a run: the typed text when the shortcut accepts input, else none.
std::optional<QString> runInput(const ShortcutItem& item, const QString& typed);

// The folder menu's label: "None" with "folder", or the path joined with " › " and the folder's symbol.
struct FolderLabel {
    QString title;
    QString symbol;
};
FolderLabel folderLabel(const ShortcutItem& item);

// The tags the "Add Tag" menu offers (outline order, those already on the item left out), with labels.
struct TagOffer {
    Tag* tag;
    QString label;
};
QList<TagOffer> tagOffers(const ShortcutItem& item, const QList<Tag*>& tags);

} // namespace ShortcutDetails

class ShortcutDetailView : public QWidget {
    Q_OBJECT
public:
    // Creates a new top-level tag for the item; by default the tag editor sheet, which adds it on saving.
    using NewTagEditor = std::function<void(ShortcutItem* item, QWidget* parent)>;

    ShortcutDetailView(ObjectContext& context, BrowseServices& services, QWidget* parent = nullptr);

    void setItem(ShortcutItem* item);
    ShortcutItem* item() const { return m_item; }
    void setNewTagEditor(NewTagEditor editor) { m_newTag = std::move(editor); }
    // Reads the record again (after edits elsewhere).
    void refresh();

    QLabel* nameLabel() const { return m_name; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* missingNote() const { return m_missingNote; }
    QWidget* placeholderNote() const { return m_placeholderNote; }
    QPlainTextEdit* inputField() const { return m_input; }
    QPushButton* runButton() const { return m_run; }
    ShortcutIconView* iconView() const { return m_icon; }
    QPushButton* openButton() const { return m_open; }
    QToolButton* folderButton() const { return m_folder; }
    QToolButton* addTagButton() const { return m_addTag; }
    // The tag editor sheet while it is open.
    QWidget* tagSheet() const { return m_tagSheet; }
    TagChipFlow* tagFlow() const { return m_tags; }
    QPlainTextEdit* notesEditor() const { return m_notes; }
    QList<QPair<QLabel*, QLabel*>> detailRows() const { return m_rows; }

    // The window's default action (Return): clicks the run button while it is shown and
    // enabled. Returns whether it was clicked.
    bool triggerDefaultAction();

private:
    void rebuildFolderMenu();
    void rebuildTagMenu();
    void save();

    ObjectContext& m_context;
    BrowseServices& m_services;
    NewTagEditor m_newTag;
    ShortcutItem* m_item = nullptr;
    ShortcutIconView* m_icon;
    QLabel* m_name;
    QLabel* m_subtitle;
    QWidget* m_missingNote;
    QWidget* m_placeholderNote;
    QPlainTextEdit* m_input;
    QPushButton* m_run;
    QPushButton* m_open;
    QToolButton* m_folder;
    QToolButton* m_addTag;
    TagChipFlow* m_tags;
    QPlainTextEdit* m_notes;
    QList<QPair<QLabel*, QLabel*>> m_rows;
    bool m_loading = false;
    QPointer<QWidget> m_tagSheet;
};
