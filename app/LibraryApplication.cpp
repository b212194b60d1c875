#include "app/LibraryApplication.h"

#include "app/LaunchTask.h"
#include "app/LibraryCommands.h"
#include "app/LibraryServices.h"
#include "app/LibraryWindow.h"
#include "app/SettingsView.h"
#include "app/UnsavedChanges.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

LibraryApplication::LibraryApplication(Shared shared, QObject* parent)
    : QObject(parent)
    , m_shared(shared)
    , m_launchTask(new LaunchTask(shared.services, this))
    , m_commands(new LibraryCommands(shared.services, shared.navigation, shared.updater, this))
    // A failed save shows in the windows' alert, as a failed sync does.
    , m_unsaved(new UnsavedChanges(shared.context, [&services = shared.services](const QString& message) {
        services.setLastError(message);
    }, this))
{
    // Every window of the application, and the window list of the desktop, show its own icon.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pavorin.svg")));
}

LibraryApplication::~LibraryApplication()
{
    for (const auto& w : m_windows)
        delete w.data();
    delete m_settings.data();
}

LibraryWindow* LibraryApplication::newWindow()
{
    auto* window = new LibraryWindow(*this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_windows.append(window);
    // Each further window opens a little down and to the right of the front one; with none open
    // it opens where the last one closed.
    if (m_windows.size() > 1) {
        for (auto it = m_windows.rbegin() + 1; it != m_windows.rend(); ++it) {
            if (*it && (*it)->isVisible()) {
                window->move((*it)->pos() + QPoint(28, 28));
                break;
            }
        }
    }
    window->show();
    return window;
}

bool LibraryApplication::mayQuit()
{
    return m_unsaved->confirmQuit([](const QString& error) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Pavorin"), tr("Pavorin could not save your latest changes."),
                        QMessageBox::NoButton, QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(tr("%1\n\nIf you quit now, they are lost.").arg(error));
        QPushButton* again = box.addButton(tr("Try Again"), QMessageBox::AcceptRole);
        QPushButton* quit = box.addButton(tr("Quit Anyway"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(again);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == quit)
            return UnsavedChanges::QuitChoice::QuitAnyway;
        if (box.clickedButton() == again)
            return UnsavedChanges::QuitChoice::TryAgain;
        return UnsavedChanges::QuitChoice::Cancel;
    });
}

QList<LibraryWindow*> LibraryApplication::windows() const
{
    QList<LibraryWindow*> out;
    for (const auto& w : m_windows)
        if (w)
            out.append(w);
    return out;
}

SettingsView* LibraryApplication::showSettings()
{
    if (!m_settings) {
        m_settings = new SettingsView(m_shared.defaults, m_shared.updater);
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
    return m_settings;
}

QMessageBox* LibraryApplication::showAbout()
{
    // Non-modal, so the window stays usable while it is open; the details hold the licence
    // of the symbols we ship, which their licence asks us to pass on.
    auto* box = new QMessageBox(QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(tr("About Pavorin"));
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<b>Pavorin %1</b><p>%2</p>")
                     .arg(QApplication::applicationVersion().toHtmlEscaped(),
                          tr("A richer home for your library of shortcuts.").toHtmlEscaped()));
    box->setInformativeText(tr("The symbols are Tabler Icons 3.57.0, used under the MIT licence."));
    QFile notice(QStringLiteral(":/notices/LICENSE"));
    if (notice.open(QIODevice::ReadOnly))
        box->setDetailedText(tr("Symbols: Tabler Icons 3.57.0, under this licence:") + QStringLiteral("\n\n")
                             + QString::fromUtf8(notice.readAll()));
    box->setStandardButtons(QMessageBox::Ok);
    box->setModal(false);
    box->show();
    return box;
}
