#include "app/PavorinApp.h"

#include "app/AppUpdater.h"
#include "app/LibraryApplication.h"
#include "app/LibraryNavigation.h"
#include "app/LibraryWindow.h"
#include "app/SharedLibraryServices.h"
#include "integration/CallbackDelivery.h"
#include "integration/ShortcutRunner.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/Persistence.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QMessageBox>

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

void stopBackgroundWork()
{
    // The bridge's queue thread finishes the script it runs (a shortcut that takes its time,
    // the helper shortcut, whose actions fail once the application is gone) and drops the rest.
    ShortcutsEventsBridge::setShared(nullptr);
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

    // A later start hands its callback URLs to the running instance and ends here.
    SingleInstance instance;
    if (!CallbackDelivery::start(instance, QApplication::arguments().mid(1), ShortcutRunner::shared()))
        return 0;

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
    UserDefaults::standard().sync();
    return status;
}

} // namespace

int run(int argc, char* argv[])
{
    const int status = runApplication(argc, argv);
    stopBackgroundWork();
    return status;
}

} // namespace PavorinApp
