#include "platform/Workspace.h"

#include "platform/shortcutsapp/StandInShortcutsApp.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
std::unique_ptr<Workspace>& sharedWorkspace()
{
    static std::unique_ptr<Workspace> workspace;
    return workspace;
}
} // namespace

Workspace::~Workspace() = default;

Workspace& Workspace::shared()
{
    auto& w = sharedWorkspace();
    if (!w)
        // Tests never start the desktop's programs.
        w = std::make_unique<StandInWorkspace>(StandInShortcutsApp::shared(), !QStandardPaths::isTestModeEnabled());
    return *w;
}

void Workspace::setShared(std::unique_ptr<Workspace> workspace)
{
    // Destroys the previous workspace, so references from shared() must not be kept across this
    // call. After a null pointer, the next shared() makes a new default.
    sharedWorkspace() = std::move(workspace);
}

StandInWorkspace::StandInWorkspace(std::shared_ptr<StandInShortcutsApp> shortcuts, bool forwardToDesktop)
    : m_shortcuts(std::move(shortcuts))
    , m_forwardToDesktop(forwardToDesktop)
{
}

bool StandInWorkspace::openURL(const QUrl& url)
{
    m_urls.append(url);
    if (url.scheme() == QLatin1String("shortcuts"))
        return m_shortcuts->openURL(url);
    // A file URL ends up in both records, as a URL here and as a path in openFile().
    if (url.isLocalFile())
        return openFile(url.toLocalFile());
    return m_forwardToDesktop && QDesktopServices::openUrl(url);
}

bool StandInWorkspace::openFile(const QString& path)
{
    m_files.append(path);
    if (QFileInfo(path).suffix() == QLatin1String("shortcut"))
        return m_shortcuts->installWorkflow(path);
    return m_forwardToDesktop && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
