#pragma once

// The system's workspace: opens URLs and files with the application registered for them.
// On Linux the stand-in Shortcuts app takes the "shortcuts:" URLs and workflow files
// (".shortcut"); everything else goes to the desktop, except under tests.

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class StandInShortcutsApp;

class Workspace {
public:
    virtual ~Workspace();

    // The process's workspace, created on first use.
    static Workspace& shared();
    // Tests: replaces the shared workspace.
    static void setShared(std::unique_ptr<Workspace> workspace);

    // Whether an application took the request.
    virtual bool openURL(const QUrl& url) = 0;
    virtual bool openFile(const QString& path) = 0;
};

// Records every request and hands Shortcuts' URLs and workflow files to the stand-in app.
class StandInWorkspace : public Workspace {
public:
    // `forwardToDesktop`: whether other URLs and files go to the desktop's handlers.
    StandInWorkspace(std::shared_ptr<StandInShortcutsApp> shortcuts, bool forwardToDesktop);

    bool openURL(const QUrl& url) override;
    bool openFile(const QString& path) override;

    QList<QUrl> openedURLs() const { return m_urls; }
    QStringList openedFiles() const { return m_files; }
    StandInShortcutsApp& shortcutsApp() const { return *m_shortcuts; }

private:
    std::shared_ptr<StandInShortcutsApp> m_shortcuts;
    bool m_forwardToDesktop;
    QList<QUrl> m_urls;
    QStringList m_files;
};
