#include "app/LibraryWindow.h"
#include "app/Preferences.h"
#include "app/RootView.h"
#include "app/browse/ShortcutCollectionView.h"
#include "model/LibraryFolder.h"
#include "model/Tag.h"
#include "organise/ShortcutDrag.h"
#include "organise/SidebarView.h"

#include "AppFixture.h"

#include <QApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTimer>

// A shortcut pressed in the content column and moved onto a folder or tag row of the sidebar,
// in the window itself, with the pointer: the press, a move past the drag distance, the drag,
// the drop.
struct DragCase {
    const char* label;
    ViewMode mode;
    bool ontoTag;
};

void PrintTo(const DragCase& c, std::ostream* os)
{
    *os << c.label;
}

class DragToSidebarTest : public AppFixture, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragToSidebarTest, PressAndMoveOntoARowFilesOrTagsTheShortcut)
{
    const DragCase& c = GetParam();
    Preferences::setViewMode(*defaults, c.mode);
    Preferences::setSyncOnLaunch(*defaults, false);
    LibraryFolder* folder = store.context().insert(std::make_unique<LibraryFolder>("Reports", nullptr));
    Tag* tag = store.context().insert(std::make_unique<Tag>("Urgent", "#FF9500", nullptr));
    ShortcutItem* other = addItem("Alpha");
    ShortcutItem* item = addItem("Log Water");
    item->setLibraryOrder(1);
    store.context().save();

    LibraryWindow* w = app->newWindow();
    w->move(0, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto* collection = w->rootView()->findChild<ShortcutCollectionView*>();
    auto* sidebar = w->rootView()->findChild<SidebarView*>();
    ASSERT_TRUE(collection && sidebar);
    QTRY_VERIFY_WITH_TIMEOUT(collection->indexOf(item).isValid(), 1000);
    const LibrarySection target = c.ontoTag ? LibrarySection::tag(tag->uuid()) : LibrarySection::folder(folder->uuid());
    QTRY_VERIFY_WITH_TIMEOUT(sidebar->rowFor(target) != nullptr, 1000);
    QTest::qWait(20);

    QListView* list = collection->listView();
    QWidget* source = list->viewport();
    QWidget* rows = sidebar->tree()->viewport();
    const QPoint start = list->visualRect(collection->indexOf(item)).center();
    const QPoint over = sidebar->tree()->visualItemRect(sidebar->rowFor(target)).center();
    ASSERT_TRUE(source->rect().contains(start));
    ASSERT_TRUE(rows->rect().contains(over));

    // Only a real window system carries a drag between windows' positions; elsewhere the drag
    // ends at once and its payload is dropped on the row by hand.
    const bool windowSystemDrags = QGuiApplication::platformName() == QLatin1String("xcb");
    int drags = 0;
    QImage picture;
    QStringList carried;
    collection->onDrag = [&](QDrag* drag) {
        ++drags;
        picture = drag->pixmap().toImage();
        carried = ShortcutDrag::identifiers(drag->mimeData());
        if (!windowSystemDrags)
            return;
        // Runs inside the drag's own loop: the pointer goes onto the row and lets go there.
        QTimer::singleShot(0, rows, [&] {
            QTest::mouseMove(rows, over - QPoint(0, 3));
            QTest::mouseMove(rows, over);
            QTest::qWait(20);
            QTest::mouseRelease(rows, Qt::LeftButton, {}, over);
        });
    };
    QTest::mousePress(source, Qt::LeftButton, {}, start);
    // A move within the drag distance starts nothing; the one past it starts the drag.
    QTest::mouseMove(source, start + QPoint(2, 0));
    EXPECT_EQ(drags, 0);
    QTest::mouseMove(source, start + QPoint(QApplication::startDragDistance() + 6, 0));
    ASSERT_EQ(drags, 1);
    EXPECT_EQ(carried, QStringList{item->identifier()});

    // The picture is the card or row alone: opaque inside, its rounded corners see-through.
    ASSERT_FALSE(picture.isNull());
    if (const QByteArray dir = qgetenv("PAVORIN_SHOT_DIR"); !dir.isEmpty())
        picture.save(QString::fromLocal8Bit(dir) + QStringLiteral("/drag-") + QString::fromLatin1(c.label) + QStringLiteral(".png"));
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(picture.width() - 1, picture.height() - 1)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 255);

    if (!windowSystemDrags) {
        QTest::mouseRelease(source, Qt::LeftButton, {}, start + QPoint(QApplication::startDragDistance() + 6, 0));
        std::unique_ptr<QMimeData> data(ShortcutDrag::makeMimeData(carried));
        QDragEnterEvent enter(over, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(rows, &enter);
        QDragMoveEvent move(over, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(rows, &move);
        QDropEvent drop(over, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(rows, &drop);
    }
    if (c.ontoTag) {
        QTRY_VERIFY_WITH_TIMEOUT(item->tags().value_or(QList<Tag*>{}).contains(tag), 2000);
        EXPECT_EQ(item->folder(), nullptr);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(item->folder(), folder, 2000);
    }
    // Filing adds: the shortcut is still shown where it was dragged from, the other one untouched.
    EXPECT_TRUE(collection->indexOf(item).isValid());
    EXPECT_EQ(other->folder(), nullptr);
    EXPECT_FALSE(other->tags().value_or(QList<Tag*>{}).contains(tag));
}

INSTANTIATE_TEST_SUITE_P(Cases, DragToSidebarTest,
                         ::testing::Values(DragCase{"gridOntoFolder", ViewMode::grid, false},
                                           DragCase{"gridOntoTag", ViewMode::grid, true},
                                           DragCase{"listOntoFolder", ViewMode::list, false},
                                           DragCase{"listOntoTag", ViewMode::list, true}),
                         [](const auto& info) { return std::string(info.param.label); });
