#include "app/PavorinApp.h"

#include "app/AppUpdater.h"
#include "app/LibraryApplication.h"
#include "app/LibraryNavigation.h"
#include "app/LibraryWindow.h"
#include "app/SharedLibraryServices.h"
#include "app/UnsavedChanges.h"
#include "integration/CallbackDelivery.h"
#include "integration/ShortcutRunner.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/Persistence.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignal.h"
#include "platform/UserDefaults.h"
#include "platform/store/SqliteProcess.h"

#include <QApplication>
#include <QMessageBox>
#include <QScopeGuard>

#include <cstdio>
#include <cstdlib>

namespace PavorinApp {

void stopOnStoreError(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Pavorin"), message, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    UserDefaults::standard().sync();
    std::_Exit(EXIT_FAILURE);
}

bool stopBackgroundWork()
{
    // The bridge drops the scripts still waiting and cancels the one that runs (a shortcut that
    // takes its time; the helper shortcut's actions fail once the application is gone). A
    // script that does not end within the grace is abandoned with its bridge.
    std::unique_ptr<ShortcutsEventsBridge> busy = ShortcutsEventsBridge::shutDownShared(quitGrace);
    if (!busy)
        return true;
    (void)busy.release(); // its thread still uses it
    return false;
}

int finish(int status)
{
    if (!stopBackgroundWork()) {
        // Work still runs beside the main thread and would use the static objects that exit
        // takes apart: the process ends here, at once. The store has saved all it had.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

QString handOverFailedMessage()
{
    return QStringLiteral("Pavorin is already open but did not respond in time. Try again in a moment.");
}

namespace {

int runApplication(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pavorin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pavorin"));
    QApplication::setOrganizationName(QStringLiteral("Pavorin"));
    QApplication::setApplicationVersion(QStringLiteral(PAVORIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pavorin"));
    // A logout or a `kill` ends the program as quitting does, not on the spot.
    TerminationSignal::install([] { QCoreApplication::quit(); });
    const auto stopListening = qScopeGuard([] { TerminationSignal::stop(); });

    // A later start hands its callback URLs to the running instance and ends here.
    SingleInstance instance;
    switch (CallbackDelivery::start(instance, QApplication::arguments().mid(1), ShortcutRunner::shared())) {
    case SingleInstance::Role::Forwarded:
        return EXIT_SUCCESS;
    case SingleInstance::Role::HandOverFailed: {
        // Pavorin runs but is busy; a second instance would open its library beside it.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Pavorin"), handOverFailedMessage(), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return EXIT_FAILURE;
    }
    case SingleInstance::Role::Primary:
    case SingleInstance::Role::Failed:
        break;
    }

    Persistence::setFatalHandler(stopOnStoreError);
    // The library window needs the store: it opens here, at launch.
    ObjectContext& context = Persistence::mainContext();

    LibraryServices& services = SharedLibraryServices::shared();
    LibraryApplication application({context, UserDefaults::standard(), LibraryNavigation::shared(), services,
                                    AppUpdater::shared()});
    application.newWindow();
    // Another start brings the front window forward.
    QObject::connect(&instance, &SingleInstance::activationRequested, &application, [&application] {
        const auto windows = application.windows();
        if (windows.isEmpty()) {
            application.newWindow();
            return;
        }
        windows.last()->showNormal();
        windows.last()->raise();
        windows.last()->activateWindow();
    });

    const int status = app.exec();
    // A quit by signal closes no window: what an edit left pending is written here, once.
    application.unsavedChanges().saveNow();
    UserDefaults::standard().sync();
    return status;
}

} // namespace

int run(int argc, char* argv[])
{
    SqliteProcess::configure();
    return finish(runApplication(argc, argv));
}

} // namespace PavorinApp
