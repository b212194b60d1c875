#pragma once

// Letting the user pick a folder the program may read, and keeping that choice across launches.
// A grant ("bookmark") is the folder's absolute path; it is usable only while that path is a
// folder the process can read.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class FolderGrant {
public:
    struct Request {
        QString startDirectory;
        QString message; // shown in the dialog
        QString prompt;  // the confirming button's title
    };

    virtual ~FolderGrant() = default;

    // Asks for one folder (folders only, a single selection). None when the user cancels.
    virtual std::optional<QString> chooseFolder(const Request& request) = 0;

    // The process's chooser: a modal folder dialog unless replaced (tests choose without a window).
    static FolderGrant& current();
    static void setCurrent(std::unique_ptr<FolderGrant> grant);

    // The stored form of a grant for the folder; empty when the path is not absolute.
    static QByteArray makeBookmark(const QString& folder);
    // The folder of a stored grant, or none when the grant is malformed, the folder is gone,
    // is no folder, or cannot be read.
    static std::optional<QString> resolveBookmark(const QByteArray& bookmark);
};

// The folder dialog of the application.
class DialogFolderGrant : public FolderGrant {
public:
    std::optional<QString> chooseFolder(const Request& request) override;
};
