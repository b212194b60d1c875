// How the library window's columns share its width, checked on the window itself.

#include "app/LibraryWindow.h"
#include "app/Preferences.h"
#include "app/RootView.h"
#include "app/SelectionPane.h"
#include "app/browse/ShortcutCollectionView.h"
#include "app/browse/ShortcutDetailView.h"
#include "model/LibraryFolder.h"

#include "AppFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

class WindowLayoutTest : public AppFixture {
protected:
    // Writes the window to $PAVORIN_SHOT_DIR, for looking at it.
    static void shoot(QWidget* w, const QString& name)
    {
        const QByteArray dir = qgetenv("PAVORIN_SHOT_DIR");
        if (!dir.isEmpty())
            w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    static bool drawnWhole(const QLabel* label)
    {
        return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    }
};

TEST_F(WindowLayoutTest, DetailPaneNeverGrowsPastItsColumn)
{
    Preferences::setSyncOnLaunch(*defaults, false);
    navigation->setShowInspector(true);
    auto* top = store.context().insert(std::make_unique<LibraryFolder>(
        QString::fromUtf8("Work & Play \U0001F3AE \u2014 a very long folder name that goes on and on"), nullptr));
    auto* reports = store.context().insert(std::make_unique<LibraryFolder>("Reports", top));
    auto* archive = store.context().insert(std::make_unique<LibraryFolder>("Archive", reports));
    ShortcutItem* item = addItem("Quarterly Numbers");
    item->setFolder(archive);
    item->setIdentifier("9F3C2B1A77E44C1D9E2B0D7A5C3E1F209F3C2B1A77E44C1D9E2B0D7A5C3E1F20");
    item->setNativeFolderName("AVeryLongShortcutsAppFolderNameWithoutAnySpacesAtAllInIt");
    item->setNotes("Some notes");
    store.context().save();

    LibraryWindow* w = app->newWindow();
    w->move(0, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    navigation->setSelectedShortcut(item);
    auto* detail = w->rootView()->inspector()->findChild<ShortcutDetailView*>();
    ASSERT_NE(detail, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(detail->isVisible(), 1000);
    QTest::qWait(50);
    shoot(w, "detail-long-folder");

    auto* scroll = detail->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = scroll->viewport();
    EXPECT_LE(scroll->widget()->width(), viewport->width());
    int checked = 0;
    for (QWidget* part : scroll->widget()->findChildren<QWidget*>()) {
        if (!part->isVisibleTo(detail))
            continue;
        const QRect at(part->mapTo(viewport, QPoint()), part->size());
        EXPECT_GE(at.left(), 0) << part->metaObject()->className() << " " << part->objectName().toStdString();
        EXPECT_LE(at.right(), viewport->width() - 1) << part->metaObject()->className();
        ++checked;
        // Wrapped texts fit their width once wrapped: nothing runs past the label's edge.
        if (auto* label = qobject_cast<QLabel*>(part); label && label->wordWrap() && !label->text().isEmpty()) {
            const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->contentsRect().width(), 100000),
                                                                   Qt::TextWordWrap, label->text());
            EXPECT_LE(needed.width(), label->contentsRect().width()) << label->text().toStdString();
            EXPECT_LE(needed.height(), label->contentsRect().height()) << label->text().toStdString();
        }
    }
    EXPECT_GT(checked, 20);
    // The folder's path is cut in the middle, with the whole path on hover.
    QToolButton* folder = detail->folderButton();
    EXPECT_TRUE(folder->text().contains(QChar(0x2026))) << folder->text().toStdString();
    EXPECT_TRUE(folder->text().endsWith(QStringLiteral("Archive")));
    EXPECT_LE(folder->fontMetrics().horizontalAdvance(folder->text()), folder->width());
    EXPECT_TRUE(folder->toolTip().contains(QStringLiteral("Reports")));
}
