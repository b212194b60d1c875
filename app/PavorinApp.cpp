#include "app/PavorinApp.h"

#include "app/AppUpdater.h"
#include "app/LibraryApplication.h"
#include "app/LibraryNavigation.h"
#include "app/SharedLibraryServices.h"
#include "model/Persistence.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QMessageBox>
#include <QUrl>

#include <cstdlib>

namespace PavorinApp {

namespace {
// A store that cannot be opened ends the program: say why, then stop.
void showFatalStoreError(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Pavorin"), message, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    UserDefaults::standard().sync();
    std::_Exit(EXIT_FAILURE);
}
} // namespace

int run(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pavorin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pavorin"));
    QApplication::setOrganizationName(QStringLiteral("Pavorin"));
    QApplication::setApplicationVersion(QStringLiteral(PAVORIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pavorin"));

    Persistence::setFatalHandler(showFatalStoreError);
    // The library window needs the store: it opens here, at launch.
    ObjectContext& context = Persistence::mainContext();

    LibraryServices& services = SharedLibraryServices::shared();
    LibraryApplication application({context, UserDefaults::standard(), LibraryNavigation::shared(), services,
                                    AppUpdater::shared()});
    application.newWindow();

    // URLs the system started us with (callbacks on our own scheme).
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            application.openURL(url);
    }

    const int status = app.exec();
    UserDefaults::standard().sync();
    return status;
}

} // namespace PavorinApp
