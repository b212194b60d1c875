// Names from the library are shown as written wherever a window shows them: in menus and on
// buttons ("&" is not a mnemonic marker), in tooltips and labels (markup is not rendered).

#include "app/LibraryWindow.h"
#include "app/OutcomeBanner.h"
#include "app/Preferences.h"
#include "app/RootView.h"
#include "app/browse/ShortcutCollectionView.h"
#include "app/browse/ShortcutDetailView.h"
#include "app/browse/ShortcutRow.h"
#include "app/browse/ShortcutTile.h"
#include "app/browse/TagChips.h"
#include "model/LibraryFolder.h"
#include "model/SmartList.h"
#include "model/Tag.h"
#include "organise/SidebarView.h"

#include "AppFixture.h"
#include "support/PointerMoves.h"

#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

namespace {

// Holds a "&" before a letter, a "&" before a space, and a pair of tags. Handled wrongly it would
// lose something visible: as button text both "&" vanish, as rich text it reads "R&D x & Co".
const QString name = QStringLiteral("R&D <b>x</b> & Co");

// Uses Qt's own parser to tell what is left on screen: tags disappear, and escaped text such as
// "&lt;b&gt;" comes back as "<b>".
QString htmlAsDrawn(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// What Qt draws for an action, menu or button text: "&&" is one "&", a lone "&" marks the
// next letter and is not drawn.
QString mnemonicAsDrawn(const QString& text)
{
    QString out;
    // "R&&D" gives "R&D" and "R&D" gives "RD". The second "&" of a pair is consumed together with
    // the first, so "&&&&" gives two, and a lone "&" at the end is dropped.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&')
            out += text[i];
        else if (i + 1 < text.size() && text[i + 1] == u'&')
            out += text[++i];
    }
    return out;
}

// What a tooltip shows: Qt renders it as rich text when it looks like markup.
QString toolTipAsDrawn(const QString& tip)
{
    // A tip can therefore pass in two ways: as plain text that Qt does not take for markup, or as
    // markup with the name escaped in it.
    return Qt::mightBeRichText(tip) ? htmlAsDrawn(tip) : tip;
}

QString labelAsDrawn(const QLabel* label)
{
    // Follows the label's own format: RichText is parsed, AutoText only if it looks like markup,
    // and a PlainText label returns its text untouched, tags included.
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return rich ? htmlAsDrawn(label->text()) : label->text();
}

// Leading spaces are kept, because the menus indent nested folders and tags with them.
QStringList drawnEntries(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            out << mnemonicAsDrawn(a->text());
    return out;
}

// The submenu whose drawn title is `title`.
QMenu* submenu(const QMenu* menu, const QString& title)
{
    // The first match wins, and an entry with the right title but no submenu is passed over.
    // Returns null if nothing fits; the result still belongs to the menu.
    for (const QAction* a : menu->actions())
        if (a->menu() && mnemonicAsDrawn(a->text()) == title)
            return a->menu();
    return nullptr;
}

// Writes the widget to $PAVORIN_SHOT_DIR, for looking at it.
void shoot(QWidget* widget, const QString& name)
{
    // The parameter hides the constant of the same name, so the picture is named after the
    // argument.
    const QByteArray dir = qgetenv("PAVORIN_SHOT_DIR");
    if (!dir.isEmpty())
        widget->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The menu as it is when it opens.
QMenu* opened(QMenu* menu)
{
    // Emitting the signal runs the handlers that fill or update the menu, without popping it up on
    // screen.
    emit menu->aboutToShow();
    return menu;
}

} // namespace

// Gives a folder, a tag, a smart list and a shortcut the same awkward name, with a plainly named
// folder and tag nested inside. Members are initialised in the order written, so a parent must
// stand above the record that takes it as an argument. The context receives the records
// themselves; the pointers here only refer to them.
class RecordTextTest : public AppFixture {
protected:
    LibraryFolder* folder = store.context().insert(std::make_unique<LibraryFolder>(name, nullptr));
    LibraryFolder* inner = store.context().insert(std::make_unique<LibraryFolder>("Inner", folder));
    Tag* tag = store.context().insert(std::make_unique<Tag>(name, "#FF9500", nullptr));
    Tag* innerTag = store.context().insert(std::make_unique<Tag>("Inner Tag", "#FF9500", tag));
    SmartList* list = store.context().insert(std::make_unique<SmartList>(name, SmartRuleSet()));
    ShortcutItem* item = nullptr;

    LibraryWindow* window = nullptr;
    SidebarView* sidebar = nullptr;
    ShortcutCollectionView* collection = nullptr;

    void SetUp() override
    {
        item = addItem(name);
        item->setFolder(folder);
        // The native folder is just a string on the shortcut, not a record, so its section is
        // looked up by the name instead of by a uuid.
        item->setNativeFolderName(name);
        // Saved before the window is made, so its views start from the finished records.
        store.context().save();
        window = app->newWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Relies on the splitter holding the sidebar first and the collection second. In another
        // order the casts give null and the assert below stops the test.
        sidebar = qobject_cast<SidebarView*>(window->rootView()->splitter()->widget(0));
        collection = qobject_cast<ShortcutCollectionView*>(window->rootView()->splitter()->widget(1));
        ASSERT_TRUE(sidebar && collection);
    }

    QTreeWidgetItem* row(const LibrarySection& section) const { return sidebar->rowFor(section); }
};

TEST_F(RecordTextTest, SidebarRowsAndTheirMenus)
{
    for (const LibrarySection& section : {LibrarySection::folder(folder->uuid()), LibrarySection::tag(tag->uuid()),
                                          LibrarySection::smartList(list->uuid()), LibrarySection::nativeFolder(name)}) {
        QTreeWidgetItem* r = row(section);
        ASSERT_NE(r, nullptr) << int(section.kind());
        // A tree row draws its text literally, so it is compared as it is; only the tooltip can be
        // taken for markup.
        EXPECT_EQ(r->text(0), name);
        EXPECT_EQ(toolTipAsDrawn(r->toolTip(0)), name) << int(section.kind());
    }
    // The inner folder and tag are moved back into, or out of, the named one.
    for (const LibrarySection& section : {LibrarySection::folder(inner->uuid()), LibrarySection::tag(innerTag->uuid())}) {
        // The caller owns this menu. It is freed after each section, and moveTo points into it, so
        // neither may be used beyond the loop body.
        std::unique_ptr<QMenu> menu(sidebar->makeContextMenu(row(section)));
        ASSERT_NE(menu, nullptr);
        QMenu* moveTo = submenu(menu.get(), "Move To");
        ASSERT_NE(moveTo, nullptr);
        // The named record is already the parent here, and it is still listed as a target.
        EXPECT_TRUE(drawnEntries(moveTo).contains(name)) << drawnEntries(moveTo).join(" | ").toStdString();
        EXPECT_TRUE(drawnEntries(menu.get()).contains("Move Out of " + name)) << drawnEntries(menu.get()).join(" | ").toStdString();
    }
}

TEST_F(RecordTextTest, SectionTitleAndRunButtonTooltip)
{
    for (const LibrarySection& section : {LibrarySection::folder(folder->uuid()), LibrarySection::tag(tag->uuid()),
                                          LibrarySection::smartList(list->uuid()), LibrarySection::nativeFolder(name)}) {
        navigation->setSection(section);
        QTRY_COMPARE_WITH_TIMEOUT(labelAsDrawn(collection->titleLabel()), name, 1000);
        EXPECT_EQ(toolTipAsDrawn(collection->titleLabel()->toolTip()), name) << int(section.kind());
    }

    navigation->setSection(LibrarySection::all());
    QTRY_COMPARE_WITH_TIMEOUT(collection->model()->rowCount(), 1, 1000);
    const QModelIndex index = collection->indexOf(item);
    // The rectangle is in viewport coordinates, so both the pointer move and the help event go to
    // the viewport and not to the list view.
    const QPoint button = collection->runButtonRect(index).center().toPoint();
    QWidget* viewport = collection->listView()->viewport();
    movePointerTo(viewport, button);
    // The move has to reach the delegate first, so that the help event finds the row hovered.
    QTRY_VERIFY_WITH_TIMEOUT(collection->delegate()->hovered == index, 1000);
    // Sent directly, which avoids waiting for the tooltip delay. The event needs the same point
    // twice, in local and in global coordinates.
    QHelpEvent help(QEvent::ToolTip, button, viewport->mapToGlobal(button));
    QApplication::sendEvent(viewport, &help);
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 1000);
    EXPECT_EQ(toolTipAsDrawn(QToolTip::text()), "Run " + name);
    // The tooltip is shared by the whole application, so it must not stay up for the next test.
    QToolTip::hideText();
}

TEST_F(RecordTextTest, ShortcutMenuAndDetailPane)
{
    QMenu menu;
    collection->fillContextMenu(&menu, item);
    QMenu* folders = submenu(&menu, "Move to Folder");
    QMenu* tags = submenu(&menu, "Tags");
    ASSERT_TRUE(folders && tags);
    // Four leading spaces stand for one level of nesting. Folders offer "None" first; tags have no
    // such entry.
    EXPECT_EQ(drawnEntries(folders), (QStringList{"None", name, "    Inner"}));
    EXPECT_EQ(drawnEntries(tags), (QStringList{name, "    Inner Tag"}));
    shoot(folders, "record-text-move-to-folder");
    shoot(tags, "record-text-tags");

    navigation->setSelectedShortcut(item);
    auto* detail = window->findChild<ShortcutDetailView*>();
    ASSERT_NE(detail, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(detail->item(), item, 1000);
    EXPECT_EQ(labelAsDrawn(detail->nameLabel()), name);
    EXPECT_EQ(mnemonicAsDrawn(detail->folderButton()->text()), name);
    EXPECT_EQ(drawnEntries(opened(detail->folderButton()->menu())), (QStringList{"None", name, "    Inner"}));
    // "Shortcuts Folder" is the first detail row; its value is cut and told in full on hover.
    const auto [title, value] = detail->detailRows().first();
    EXPECT_EQ(title->text(), "Shortcuts Folder");
    EXPECT_EQ(labelAsDrawn(value), name);
    EXPECT_EQ(toolTipAsDrawn(value->toolTip()), name);

    QMenu* addTag = opened(detail->addTagButton()->menu());
    EXPECT_EQ(drawnEntries(addTag), (QStringList{name, "    Inner Tag", QString::fromUtf8("New Tag…")}));
    // The first entry is the tag with the awkward name. Choosing it through the menu makes the
    // chip appear the way it does for a user, and SetUp gave the shortcut no tag, so one chip is
    // expected.
    addTag->actions().first()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(detail->tagFlow()->findChildren<TagChip*>().size(), 1, 1000);
    const auto chipLabels = detail->tagFlow()->findChild<TagChip*>()->findChildren<QLabel*>();
    ASSERT_EQ(chipLabels.size(), 1);
    EXPECT_EQ(labelAsDrawn(chipLabels.first()), name);
    shoot(window, "record-text-window");
}

TEST_F(RecordTextTest, OutcomeBanner)
{
    // The name serves as the output too, so title and detail are both tested with it.
    services.publish(RunOutcomeSummary{QUuid::createUuid(), name, name, std::nullopt});
    OutcomeBanner* banner = window->rootView()->banner();
    QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 1000);
    EXPECT_EQ(labelAsDrawn(banner->titleLabel()), "Ran " + name);
    EXPECT_EQ(labelAsDrawn(banner->detailLabel()), name);
}

// A name with a tab, a second line and Qt's modified marker is shown as one line, tabs as
// spaces, "…" where lines were left out, and "[*]" as written, in every place that shows names.
class NameLinesTest : public AppFixture {
protected:
    // In a window title Qt takes "[*]" as the place for the modified marker and removes it when
    // nothing is modified, so a name containing it needs escaping there.
    const QString written = QStringLiteral("Notes [*]\tdraft\nsecond line");
    const QString shown = QStringLiteral("Notes [*] draft") + QChar(0x2026);
};

TEST_F(NameLinesTest, EveryPlaceShowsOneLineAsWritten)
{
    LibraryFolder* folder = store.context().insert(std::make_unique<LibraryFolder>(written, nullptr));
    Tag* tag = store.context().insert(std::make_unique<Tag>(written, "#FF9500", nullptr));
    SmartList* list = store.context().insert(std::make_unique<SmartList>(written, SmartRuleSet()));
    ShortcutItem* item = addItem(written);
    item->setFolder(folder);
    item->addTag(tag);
    // Has no folder or tag record, only a native folder and a subtitle, so both parts of its row's
    // second line come from the awkward text.
    ShortcutItem* outside = addItem("Outside");
    outside->setNativeFolderName(written);
    outside->setSubtitle(written);
    store.context().save();
    // Set before the window is made, so that no launch sync interferes with the records made by
    // hand.
    Preferences::setSyncOnLaunch(*defaults, false);
    LibraryWindow* window = app->newWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* sidebar = qobject_cast<SidebarView*>(window->rootView()->splitter()->widget(0));
    auto* collection = qobject_cast<ShortcutCollectionView*>(window->rootView()->splitter()->widget(1));
    ASSERT_TRUE(sidebar && collection);

    // Tiles, rows and the model.
    QTRY_VERIFY_WITH_TIMEOUT(collection->indexOf(item).isValid(), 1000);
    EXPECT_EQ(collection->indexOf(item).data().toString(), shown);
    EXPECT_EQ(TileModel::make(*item, false, false, false, Qt::blue).name, shown);
    const RowModel row = RowModel::make(*item, false, Qt::blue);
    EXPECT_EQ(row.name, shown);
    EXPECT_TRUE(row.subtitleParts.contains(shown)) << row.subtitleParts.join(" | ").toStdString();
    ASSERT_FALSE(row.chips.isEmpty());
    EXPECT_EQ(row.chips.first().name, shown);
    // Two parts with a middle dot between them, each shortened on its own.
    EXPECT_EQ(RowModel::make(*outside, false, Qt::blue).subtitleParts, (QStringList{shown, QStringLiteral("\u00B7"), shown}));

    // Sidebar rows, section titles and the window's title as the window system gets it.
    sidebar->setShowNativeFolders(true);
    for (const LibrarySection& section : {LibrarySection::folder(folder->uuid()), LibrarySection::tag(tag->uuid()),
                                          LibrarySection::smartList(list->uuid()), LibrarySection::nativeFolder(written)}) {
        QTRY_VERIFY_WITH_TIMEOUT(sidebar->rowFor(section) != nullptr, 1000);
        EXPECT_EQ(sidebar->rowFor(section)->text(0), shown);
        navigation->setSection(section);
        QTRY_COMPARE_WITH_TIMEOUT(collection->titleLabel()->text(), shown, 1000);
        // Reads the native window's title, where Qt has already resolved "[*]"; the widget's
        // windowTitle() would return the text before that step. Other words may surround the name,
        // hence contains.
        QTRY_VERIFY_WITH_TIMEOUT(window->windowHandle()->title().contains(shown), 1000);
    }
    navigation->setSection(LibrarySection::all());

    // Menus: no tab opens a shortcut column.
    QMenu menu;
    collection->fillContextMenu(&menu, item);
    for (const char* title : {"Move to Folder", "Tags"}) {
        QMenu* sub = submenu(&menu, title);
        ASSERT_NE(sub, nullptr) << title;
        EXPECT_TRUE(drawnEntries(sub).contains(shown)) << drawnEntries(sub).join(" | ").toStdString();
        // Qt draws whatever follows a tab at the right edge, as a shortcut. The raw text is
        // checked here, since mnemonicAsDrawn leaves tabs in place.
        for (const QAction* a : sub->actions())
            EXPECT_FALSE(a->text().contains('\t')) << a->text().toStdString();
    }

    // The detail pane, the run-with-input dialog's title and the banner.
    navigation->setShowInspector(true);
    navigation->setSelectedShortcut(item);
    auto* detail = window->findChild<ShortcutDetailView*>();
    ASSERT_NE(detail, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(detail->item(), item, 1000);
    EXPECT_EQ(detail->nameLabel()->text(), shown);
    EXPECT_EQ(mnemonicAsDrawn(detail->folderButton()->text()), shown);

    QString dialogTitle;
    // Called with the dialog while promptForInput runs, and it writes to a local variable, so it
    // must not be called after this test ends. Rejecting happens in either case, so the prompt is
    // closed even if the dialog was never exposed; the title then stays empty and the check below
    // fails.
    collection->onInputDialog = [&](QInputDialog* dialog) {
        if (QTest::qWaitForWindowExposed(dialog))
            dialogTitle = dialog->windowHandle()->title();
        dialog->reject();
    };
    collection->promptForInput(item);
    EXPECT_EQ(dialogTitle, "Run " + shown + " with Input");

    services.publish(RunOutcomeSummary{QUuid::createUuid(), written, QString("Done"), std::nullopt});
    OutcomeBanner* banner = window->rootView()->banner();
    QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 1000);
    EXPECT_EQ(banner->titleLabel()->text(), "Ran " + shown);
    shoot(window, "name-lines-window");
}
