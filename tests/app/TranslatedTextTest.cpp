// Every fixed text a window shows goes through Qt's translation, and names never do. A translator
// that marks each text it is asked for ("«Run Shortcut»") is installed before anything is built;
// then every text the widgets show must be made of marked texts, the library's own names,
// numbers and punctuation. A fixed text that bypasses translation shows up unmarked.

#include "app/LibraryCommands.h"
#include "app/LibraryWindow.h"
#include "app/OutcomeBanner.h"
#include "app/RootView.h"
#include "app/browse/ShortcutCollectionView.h"
#include "app/browse/ShortcutDetailView.h"
#include "integration/CallbackURL.h"
#include "integration/HelperShortcut.h"
#include "integration/ShortcutsDatabase.h"
#include "integration/ShortcutsEventsBridge.h"
#include "model/LibraryFolder.h"
#include "model/SmartList.h"
#include "model/Tag.h"
#include "organise/EditTargets.h"
#include "organise/SidebarView.h"
#include "platform/FolderGrant.h"
#include "platform/Updater.h"

#include "AppFixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSplitter>
#include <QTest>
#include <QTranslator>
#include <QTreeWidget>

namespace {

// Marks the program's own texts; Qt's own (contexts "Q…") are left as they are.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (!source || !*source || (context && context[0] == 'Q'))
            return {};
        return QStringLiteral("\u00AB") + QString::fromUtf8(source) + QStringLiteral("\u00BB");
    }
    bool isEmpty() const override { return false; }
};

struct WithMarkedTranslations {
    MarkingTranslator translator;
    WithMarkedTranslations() { QCoreApplication::installTranslator(&translator); }
    ~WithMarkedTranslations() { QCoreApplication::removeTranslator(&translator); }
};

// One text a widget shows, and where.
struct Shown {
    QString where;
    QString text;
};

void collectActions(const QString& where, const QList<QAction*>& actions, QList<Shown>& out)
{
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        out.append({where + " action", a->text()});
        if (QMenu* menu = a->menu()) {
            emit menu->aboutToShow();
            out.append({where + " menu title", menu->title()});
            collectActions(where + " > " + a->text(), menu->actions(), out);
        }
    }
}

QList<Shown> shownTexts(QWidget* root)
{
    QList<Shown> out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        const QString where = QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
        if (w->isWindow())
            out.append({where + " title", w->windowTitle()});
        out.append({where + " tooltip", w->toolTip()});
        if (auto* l = qobject_cast<QLabel*>(w))
            out.append({where, l->text()});
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            out.append({where, b->text()});
        if (auto* g = qobject_cast<QGroupBox*>(w))
            out.append({where, g->title()});
        if (auto* e = qobject_cast<QLineEdit*>(w))
            out.append({where + " placeholder", e->placeholderText()});
        if (auto* e = qobject_cast<QPlainTextEdit*>(w))
            out.append({where + " placeholder", e->placeholderText()});
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                out.append({where + " item", c->itemText(i)});
        if (auto* t = qobject_cast<QTreeWidget*>(w))
            for (QTreeWidgetItemIterator it(t); *it; ++it)
                out.append({where + " row", (*it)->text(0)});
        collectActions(where, w->actions(), out);
        if (auto* bar = qobject_cast<QMenuBar*>(w))
            collectActions(where, bar->actions(), out);
    }
    return out;
}

} // namespace

class TranslatedTextTest : private WithMarkedTranslations, public AppFixture {
protected:
    LibraryFolder* folder = store.context().insert(std::make_unique<LibraryFolder>("Errands", nullptr));
    LibraryFolder* inner = store.context().insert(std::make_unique<LibraryFolder>("Groceries", folder));
    Tag* tag = store.context().insert(std::make_unique<Tag>("Home", "#FF9500", nullptr));
    Tag* innerTag = store.context().insert(std::make_unique<Tag>("Kitchen", "#FF9500", tag));
    // A folder named like a fixed text: shown as it is, never looked up.
    LibraryFolder* notes = store.context().insert(std::make_unique<LibraryFolder>("Notes", nullptr));
    SmartList* list = store.context().insert(std::make_unique<SmartList>("Quick Ones", everyField()));
    ShortcutItem* item = nullptr;
    LibraryWindow* window = nullptr;
    // The library's own texts and the program's name; longer ones are taken out first.
    QStringList names{"id-Call Mom", "Phone Folder", "Quick Ones", "Groceries", "Call Mom", "Errands", "Kitchen",
                      "Pavorin", "Notes", "Home"};

    // One rule of every field, so that the editor shows every kind of rule row.
    static SmartRuleSet everyField()
    {
        SmartRuleSet rules;
        rules.rules.clear();
        for (SmartRule::Field f : SmartRule::allCases<SmartRule::Field>()) {
            SmartRule r;
            r.field = f;
            rules.rules.append(r);
        }
        return rules;
    }
    SidebarView* sidebar() const { return window->findChild<SidebarView*>(); }
    ShortcutCollectionView* collection() const { return window->findChild<ShortcutCollectionView*>(); }

    void SetUp() override
    {
        item = addItem("Call Mom");
        item->setFolder(inner);
        item->setNativeFolderName("Phone Folder");
        item->setSubtitle("");
        item->addTag(innerTag);
        store.context().save();
        window = app->newWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // Texts left over once marked texts, names, numbers and punctuation are taken out.
    QStringList unmarked(const QList<Shown>& shown) const
    {
        static const QRegularExpression marked(QStringLiteral("\u00AB[^\u00BB]*\u00BB"));
        QStringList out;
        for (const Shown& s : shown) {
            QString rest = s.text;
            rest.remove(marked);
            for (const QString& n : names)
                rest.remove(n);
            for (const QString& n : allowed)
                rest.remove(n);
            if (std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isLetter(); }))
                out << s.where + ": " + s.text;
        }
        return out;
    }
    QStringList allowed;
};

TEST_F(TranslatedTextTest, TheWindowItsMenusAndTheDetailPane)
{
    navigation->setSelectedShortcut(item);
    auto* detail = window->findChild<ShortcutDetailView*>();
    ASSERT_NE(detail, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(detail->item(), item, 1000);
    // Dates are the locale's.
    for (const QDateTime& d : {item->addedAt(), item->modifiedAt()})
        allowed << ShortcutDetails::dateTimeText(d);
    const QStringList missed = unmarked(shownTexts(window));
    EXPECT_TRUE(missed.isEmpty()) << missed.join("\n").toStdString();
}

TEST_F(TranslatedTextTest, RowMenusEditorsSettingsAlertBannerAndEmptyState)
{
    QList<Shown> shown;
    for (const LibrarySection& section : {LibrarySection::folder(inner->uuid()), LibrarySection::tag(innerTag->uuid()),
                                          LibrarySection::smartList(list->uuid())}) {
        std::unique_ptr<QMenu> menu(sidebar()->makeContextMenu(sidebar()->rowFor(section)));
        ASSERT_NE(menu, nullptr);
        collectActions("row menu", menu->actions(), shown);
    }
    QMenu itemMenu;
    collection()->fillContextMenu(&itemMenu, item);
    collectActions("shortcut menu", itemMenu.actions(), shown);

    // Each sheet in turn: editing and making folders and tags, editing the smart list.
    const std::function<void()> sheets[] = {
        [&] { sidebar()->setFolderEdit(FolderEditTarget::edit(inner)); },
        [&] { sidebar()->setFolderEdit(FolderEditTarget::newIn(nullptr)); },
        [&] { sidebar()->setTagEdit(TagEditTarget::edit(innerTag)); },
        [&] { sidebar()->setTagEdit(TagEditTarget::newIn(tag)); },
        [&] { sidebar()->setSmartListEdit(SmartListEditTarget::edit(list)); },
        [&] { sidebar()->setSmartListEdit(SmartListEditTarget::newList()); },
    };
    for (const auto& open : sheets) {
        open();
        QDialog* sheet = sidebar()->presentedSheet();
        ASSERT_NE(sheet, nullptr);
        shown << shownTexts(sheet);
        sheet->reject();
        QTRY_COMPARE_WITH_TIMEOUT(sidebar()->presentedSheet(), nullptr, 1000);
    }

    shown << shownTexts(app->showSettings());

    // An outside error and a shortcut's output are shown as they are; what surrounds them is ours.
    allowed << "Shortcuts Events did not answer." << "Logged water.";
    services.setLastError(QString("Shortcuts Events did not answer."));
    QTRY_VERIFY_WITH_TIMEOUT(window->rootView()->syncFailedAlert(), 1000);
    shown << shownTexts(window->rootView()->syncFailedAlert());
    services.publish(RunOutcomeSummary{QUuid::createUuid(), "Call Mom", QString("Logged water."), std::nullopt});
    QTRY_VERIFY_WITH_TIMEOUT(window->rootView()->banner()->isVisible(), 1000);
    shown << shownTexts(window->rootView()->banner());

    navigation->setSection(LibrarySection::favorites());
    QTRY_VERIFY_WITH_TIMEOUT(collection()->emptyState().has_value(), 1000);
    shown << shownTexts(collection());

    const QStringList missed = unmarked(shown);
    EXPECT_TRUE(missed.isEmpty()) << missed.join("\n").toStdString();
}

TEST_F(TranslatedTextTest, NamesAreNeverLookedUp)
{
    // "Notes" is also a fixed text; as a folder's name it stays unmarked everywhere.
    EXPECT_EQ(sidebar()->rowFor(LibrarySection::folder(notes->uuid()))->text(0), "Notes");
    navigation->setSection(LibrarySection::folder(notes->uuid()));
    QTRY_COMPARE_WITH_TIMEOUT(collection()->titleLabel()->text(), QString("Notes"), 1000);
    QMenu menu;
    collection()->fillContextMenu(&menu, item);
    QStringList folderEntries;
    for (QAction* a : menu.actions())
        if (a->menu() && a->text() == QString::fromUtf8("\u00ABMove to Folder\u00BB"))
            for (QAction* f : a->menu()->actions())
                folderEntries << f->text();
    EXPECT_TRUE(folderEntries.contains("Notes")) << folderEntries.join(" | ").toStdString();
}

namespace {
// Keeps the folder dialog's request instead of showing it.
class RecordingGrant : public FolderGrant {
public:
    QList<Request> requests;
    std::optional<QString> chooseFolder(const Request& request) override
    {
        requests << request;
        return std::nullopt;
    }
};
} // namespace

// Messages made below the window that reach it: errors of the bridge and the helper shortcut,
// a callback's default error, the updater's dialog texts and the folder dialog's prompt.
TEST(TranslatedMessages, TheLayersBelowTheWindowTranslateWhatTheyShow)
{
    WithMarkedTranslations marked;
    QStringList texts;
    for (const BridgeError& e : {BridgeError::unexpectedReply(),
                                 BridgeError::script(ShortcutsEventsBridge::sandboxRefusedError, "x"),
                                 BridgeError::script(ShortcutsEventsBridge::notPermittedError, "x"),
                                 BridgeError::script(ShortcutsEventsBridge::targetUnavailableError, "x")})
        texts << e.errorDescription().value_or(QString());
    texts << HelperShortcut::notInstalledMessage() << HelperShortcut::notBundledMessage() << CallbackURL::defaultErrorMessage();
    for (auto kind : {Updater::CheckResult::Kind::noFeed, Updater::CheckResult::Kind::upToDate,
                      Updater::CheckResult::Kind::updateAvailable, Updater::CheckResult::Kind::failed}) {
        const Updater::CheckResult r = Updater::describe(kind, QVersionNumber(1, 0), QVersionNumber(2, 0));
        texts << r.title << r.message;
    }
    auto grant = std::make_unique<RecordingGrant>();
    RecordingGrant* recorder = grant.get();
    FolderGrant::setCurrent(std::move(grant));
    ShortcutsDatabase::chooseShortcutsFolder();
    const QList<FolderGrant::Request> requests = recorder->requests; // the grant goes with setCurrent
    FolderGrant::setCurrent(nullptr);
    ASSERT_EQ(requests.size(), 1);
    texts << requests.first().message << requests.first().prompt;

    for (const QString& t : texts)
        EXPECT_TRUE(t.startsWith(QChar(0x00AB))) << t.toStdString();
    // What is filled in stays as it is.
    EXPECT_TRUE(HelperShortcut::notInstalledMessage().contains(HelperShortcut::name));
}
