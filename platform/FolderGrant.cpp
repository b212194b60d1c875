/*
 * Asks the user for a folder and turns the choice into bytes that can be stored and checked again
 * later. Callers reach the chooser through current(), which holds one per process; makeBookmark
 * and resolveBookmark are a pair and need no chooser.
 */
#include "platform/FolderGrant.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

namespace {
std::unique_ptr<FolderGrant>& currentGrant()
{
    static std::unique_ptr<FolderGrant> grant;
    return grant;
}
} // namespace

FolderGrant& FolderGrant::current()
{
    auto& g = currentGrant();
    if (!g)
        g = std::make_unique<DialogFolderGrant>();
    return *g;
}

// Destroys the chooser set before, so references from current() end here; passing null makes the
// next current() build the dialog chooser again.
void FolderGrant::setCurrent(std::unique_ptr<FolderGrant> grant)
{
    currentGrant() = std::move(grant);
}

QByteArray FolderGrant::makeBookmark(const QString& folder)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return {};
    // Purely textual: "/a/b/../c/" becomes "/a/c", and links are not followed.
    return QDir::cleanPath(folder).toUtf8();
}

std::optional<QString> FolderGrant::resolveBookmark(const QByteArray& bookmark)
{
    if (bookmark.isEmpty() || bookmark.contains('\0'))
        return std::nullopt;
    const QString path = QString::fromUtf8(bookmark);
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    const QFileInfo info(path);
    // Reading the folder needs both listing and entering it.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return std::nullopt;
    return QDir::cleanPath(path);
}

std::optional<QString> DialogFolderGrant::chooseFolder(const Request& request)
{
    QFileDialog dialog(nullptr, QString(), request.startDirectory);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // The built-in dialog, so the message can be shown in it.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setWindowTitle(request.prompt);
    // The message goes into a new bottom row across the full width. If the layout is not a grid,
    // the dialog opens without the message.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* label = new QLabel(request.message, &dialog);
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1 || chosen.front().isEmpty())
        return std::nullopt;
    return chosen.front();
}
