#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

// Every test program runs inside one QApplication, so widgets, timers and the event loop work,
// and in Qt's test mode, so settings and data folders never touch the user's own.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery and plain runs need no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PavorinTests"));
    QApplication::setOrganizationName(QStringLiteral("PavorinTests"));
    return RUN_ALL_TESTS();
}
