#include "app/PavorinApp.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

namespace PavorinApp {

int run(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pavorin"));
    QApplication::setOrganizationName(QStringLiteral("Pavorin"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pavorin"));
    window.setCentralWidget(new QLabel(QStringLiteral("Pavorin"), &window));
    window.resize(1100, 700);
    window.show();
    return app.exec();
}

} // namespace PavorinApp
