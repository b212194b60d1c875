#pragma once

// The frame the folder, tag and smart-list editors share: a titled form with "Cancel" and
// "Save". The frame neither validates nor saves: Save is enabled as the editor says and calls
// the editor's save action, which closes the sheet itself; Cancel closes it and drops the edits.

#include <QDialog>
#include <QString>

#include <functional>

class QFormLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class EditorSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize minimumFrameSize{460, 420};

    EditorSheet(const QString& title, std::function<void()> onSave, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    bool canSave() const;
    void setCanSave(bool canSave);
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Form building: a group of labelled rows, optionally under a header; returns its layout.
    QFormLayout* addSection(const QString& header = QString());
    // A group holding one widget under a header.
    void addSection(const QString& header, QWidget* content);
    // A group under a header of the editor's own (a title with a count, say).
    void addSection(QWidget* header, QWidget* content);
    // The field that has the keyboard when the sheet opens, so typing at once names the record;
    // Return then saves and Escape cancels.
    void focusOnOpen(QWidget* field);

private:
    QWidget* sectionFrame(QWidget* header, QVBoxLayout*& body);
    QWidget* headerLabel(const QString& header) const;

    QString m_title;
    std::function<void()> m_onSave;
    QVBoxLayout* m_form;
    QPushButton* m_cancel;
    QPushButton* m_save;
};
