/*
 * Checks how shortcut snapshots are merged into stored records, from one snapshot applied to one
 * record, through finding the record a snapshot belongs to, up to whole merges and their failures.
 * LookupTables must be built before the first upsert and then follow the records as upserts add
 * them or change their identifiers. A full merge marks absent records missing by itself, while
 * imported batches leave that to markUnseenItemsMissing, which compares last-seen dates with a
 * start time. Merge times are passed in as fixed dates, so the date found on a record shows which
 * step wrote it.
 */
#include "integration/LibraryMerge.h"

#include "integration/IconProcessing.h"
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QSet>

#include <functional>
#include <limits>

namespace {

// Three instants in strict order, kLongAgo before kEarlier before kNow. Stored records begin at
// kLongAgo, so any later date on them was written by the code under test.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
const QDateTime kEarlier = QDateTime(QDate(2025, 1, 1), QTime(8, 30), Qt::UTC);
const QDateTime kLongAgo = QDateTime(QDate(2020, 6, 15), QTime(9, 0), Qt::UTC);

// Everything else stays at its default. For the subtitle, colour and action count that means not
// reported, but for a snapshot with an identifier the default folder name and input flag are real
// values that replace stored ones.
ShortcutSnapshot snap(const QString& identifier, const QString& name)
{
    ShortcutSnapshot s;
    s.identifier = identifier;
    s.name = name;
    return s;
}

class LibraryMerge : public ::testing::Test {
protected:
    TestStore store;
    // Bound once to the context of the open store; a test that reopens the store has to go on with
    // the new context instead.
    ObjectContext& ctx = store.context();

    // A stored, saved record, last seen long ago.
    ShortcutItem* stored(const QString& identifier, const QString& name, bool missing = false)
    {
        auto* item = ctx.insert(std::make_unique<ShortcutItem>(identifier, name));
        item->setIsMissing(missing);
        item->setFirstSeenAt(kLongAgo);
        item->setLastChangedAt(kLongAgo);
        item->setLastSeenAt(kLongAgo);
        // Saving here leaves the context without changes, so a later hasChanges() speaks for the
        // merge alone.
        ctx.save();
        return item;
    }

    QList<ShortcutItem*> all() { return ctx.fetch<ShortcutItem>(); }

    // Also null when two records share the identifier, so a result that is not null proves there
    // is exactly one.
    ShortcutItem* byIdentifier(const QString& identifier)
    {
        const auto found = ctx.fetch<ShortcutItem>([&](const ShortcutItem* i) { return i->identifier() == identifier; });
        return found.size() == 1 ? found.first() : nullptr;
    }

    // What the user added to a record, which must travel with it.
    void personalise(ShortcutItem* item, const QString& notes)
    {
        // The context takes ownership of the folder and the tag; the record just refers to them.
        auto* folder = ctx.insert(std::make_unique<LibraryFolder>(QStringLiteral("Work"), nullptr));
        auto* tag = ctx.insert(std::make_unique<Tag>(QStringLiteral("Daily"), QStringLiteral("#FF0000"), nullptr));
        item->setFolder(folder);
        item->setTags(QList<Tag*>{tag});
        item->setNotes(notes);
        item->setIsFavorite(true);
        item->setRunCount(12);
        item->setLastRunAt(kEarlier);
        ctx.save();
    }
};

// Collects every property written on shortcut items while it lives.
class WriteLog {
public:
    explicit WriteLog(ObjectContext& ctx)
    {
        // The object itself is not looked at, so a write to any object of the context is counted,
        // and setup has to be done before the log is made.
        m_connection = QObject::connect(&ctx, &ObjectContext::objectChanged, [this](StoredObject*, int property) {
            m_properties.insert(property);
            ++m_count;
        });
    }
    // The slot captures this log, and the context lives longer, so the connection must end here.
    ~WriteLog() { QObject::disconnect(m_connection); }
    QSet<int> properties() const { return m_properties; }
    int count() const { return m_count; }

private:
    QMetaObject::Connection m_connection;
    QSet<int> m_properties;
    int m_count = 0;
};

} // namespace

// Applying one snapshot

TEST_F(LibraryMerge, ApplyWritesReportedFieldsAndCountsOnlyTheCountedOnes)
{
    // One holds a single code point for the accented letter, the other a plain e with a combining
    // accent. The strings differ unit by unit but are canonically equal.
    const QString composed = QStringLiteral("Caf\u00E9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    // The record is prepared by before, the snapshot starts with the record's identifier and name
    // and is altered by snapshot, and changed is the expected return value. Either function may be
    // empty and is then skipped.
    struct Case {
        const char* what;
        std::function<void(ShortcutItem&)> before;
        std::function<void(ShortcutSnapshot&)> snapshot;
        bool changed;
        std::function<bool(const ShortcutItem&)> after;
    };
    // An empty subtitle, an empty colour and an action count of 0 mean that the source did not
    // report them, so stored values stay. An empty folder name clears the stored one, and a false
    // input flag does the same unless the snapshot has no identifier. Order and icon are written
    // without counting as a change, so they leave the change date alone.
    const std::vector<Case> cases = {
        {"a new name is a change", {}, [](ShortcutSnapshot& s) { s.name = "Renamed"; }, true,
         [](const ShortcutItem& i) { return i.name() == "Renamed"; }},
        {"a canonically equal name is no change", [&](ShortcutItem& i) { i.setName(composed); },
         [&](ShortcutSnapshot& s) { s.name = decomposed; }, false, [&](const ShortcutItem& i) { return i.name() == composed; }},
        {"an empty subtitle keeps the stored one", [](ShortcutItem& i) { i.setSubtitle("Old"); }, {}, false,
         [](const ShortcutItem& i) { return i.subtitle() == "Old"; }},
        {"a new subtitle is a change", [](ShortcutItem& i) { i.setSubtitle("Old"); },
         [](ShortcutSnapshot& s) { s.subtitle = "New"; }, true, [](const ShortcutItem& i) { return i.subtitle() == "New"; }},
        {"an empty colour keeps the stored one", [](ShortcutItem& i) { i.setColorHex("#112233"); }, {}, false,
         [](const ShortcutItem& i) { return i.colorHex() == "#112233"; }},
        {"a new colour is a change", {}, [](ShortcutSnapshot& s) { s.colorHex = "#445566"; }, true,
         [](const ShortcutItem& i) { return i.colorHex() == "#445566"; }},
        {"input accepted is reported", {}, [](ShortcutSnapshot& s) { s.acceptsInput = true; }, true,
         [](const ShortcutItem& i) { return i.acceptsInput(); }},
        {"a named source without the flag clears it", [](ShortcutItem& i) { i.setAcceptsInput(true); }, {}, true,
         [](const ShortcutItem& i) { return !i.acceptsInput(); }},
        {"a source without identifier keeps the flag", [](ShortcutItem& i) { i.setAcceptsInput(true); },
         [](ShortcutSnapshot& s) { s.identifier.clear(); }, false, [](const ShortcutItem& i) { return i.acceptsInput(); }},
        {"an action count of 0 keeps the stored one", [](ShortcutItem& i) { i.setActionCount(4); }, {}, false,
         [](const ShortcutItem& i) { return i.actionCount() == 4; }},
        {"a new action count is a change", [](ShortcutItem& i) { i.setActionCount(4); },
         [](ShortcutSnapshot& s) { s.actionCount = 9; }, true, [](const ShortcutItem& i) { return i.actionCount() == 9; }},
        {"an empty folder name clears the stored one", [](ShortcutItem& i) { i.setNativeFolderName("Home"); }, {}, true,
         [](const ShortcutItem& i) { return i.nativeFolderName().isEmpty(); }},
        {"a creation date alone dates the change now", {}, [](ShortcutSnapshot& s) { s.createdAt = kEarlier; }, true,
         [](const ShortcutItem& i) { return i.nativeCreatedAt() == kEarlier && i.lastChangedAt() == kNow; }},
        {"a modification date dates the change, also in the past", {},
         [](ShortcutSnapshot& s) { s.modifiedAt = kEarlier; }, true,
         [](const ShortcutItem& i) { return i.nativeModifiedAt() == kEarlier && i.lastChangedAt() == kEarlier; }},
        {"an equal modification date is no change", [](ShortcutItem& i) { i.setNativeModifiedAt(kEarlier); },
         [](ShortcutSnapshot& s) { s.modifiedAt = kEarlier; }, false,
         [](const ShortcutItem& i) { return i.lastChangedAt() == kLongAgo; }},
        {"the order alone is no change", {}, [](ShortcutSnapshot& s) { s.libraryOrder = 7; }, false,
         [](const ShortcutItem& i) { return i.libraryOrder() == 7 && i.lastChangedAt() == kLongAgo; }},
        {"an analysed icon is stored but is no change", {},
         [](ShortcutSnapshot& s) { s.processedIcon = IconProcessing::Result{"glyph", "#010203", "#040506"}; }, false,
         [](const ShortcutItem& i) {
             return i.iconData() == QByteArray("glyph") && i.iconTopHex() == "#010203" && i.iconBottomHex() == "#040506";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The identifier comes from the position of the case in the vector, ID-0, ID-1 and so on.
        // The loop has to bind by reference, or the pointer difference would have no meaning.
        ShortcutItem* item = stored(QStringLiteral("ID-%1").arg(&c - cases.data()), "Name");
        if (c.before) c.before(*item);
        // Built after the preparation, so a name set there is in the snapshot too and counts as
        // unchanged unless the case replaces it.
        ShortcutSnapshot s = snap(item->identifier(), item->name());
        if (c.snapshot) c.snapshot(s);
        EXPECT_EQ(applySnapshot(*item, s, kNow), c.changed);
        EXPECT_TRUE(c.after(*item));
        // A changed record may be dated now or by its modification date, which each case checks
        // itself; an unchanged one must not be dated now.
        if (!c.changed) {
            EXPECT_NE(item->lastChangedAt(), kNow);
        }
    }
}

TEST_F(LibraryMerge, ApplyOfAnUnchangedSnapshotWritesNothing)
{
    ShortcutItem* item = stored("ID", "Name");
    item->setSubtitle("Sub");
    item->setColorHex("#ABCDEF");
    item->setActionCount(3);
    item->setNativeFolderName("Home");
    item->setNativeCreatedAt(kEarlier);
    item->setLibraryOrder(2);
    ctx.save();
    // Repeats each stored value, unlike a bare snapshot, whose empty folder name would clear
    // "Home" and count as a change.
    ShortcutSnapshot s = snap("ID", "Name");
    s.subtitle = "Sub";
    s.colorHex = "#ABCDEF";
    s.actionCount = 3;
    s.folderName = "Home";
    s.createdAt = kEarlier;
    s.libraryOrder = 2;
    WriteLog log(ctx);
    EXPECT_FALSE(applySnapshot(*item, s, kNow));
    // Assigning an equal value would show up in the log as well, so the apply has to compare
    // before it writes.
    EXPECT_EQ(log.count(), 0);
}

TEST_F(LibraryMerge, RawIconDataIsAnalysedDuringTheApply)
{
    // Red above and blue below give the two halves clearly different colours, with a white square
    // in the middle as the glyph. The inner block ends the painter before the image is encoded.
    QImage image(128, 128, QImage::Format_RGBA8888_Premultiplied);
    {
        QPainter painter(&image);
        painter.fillRect(0, 0, 128, 64, QColor(220, 40, 40));
        painter.fillRect(0, 64, 128, 64, QColor(40, 40, 220));
        painter.fillRect(40, 40, 48, 48, Qt::white);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The expected values come from the same analysis of the same bytes, so the test checks that
    // the apply uses its result, not which colours it finds.
    const auto expected = IconProcessing::process(png);
    ASSERT_TRUE(expected);

    ShortcutItem* item = stored("ID", "Name");
    ShortcutSnapshot s = snap("ID", "Name");
    s.iconImageData = png;
    // The icon fields are written although the result is false, because an icon is not a counted
    // change.
    EXPECT_FALSE(applySnapshot(*item, s, kNow));
    EXPECT_EQ(item->iconData(), expected->glyphPNG);
    EXPECT_EQ(item->iconTopHex(), expected->topHex);
    EXPECT_EQ(item->iconBottomHex(), expected->bottomHex);

    s.iconImageData = QByteArray("not an image");
    applySnapshot(*item, s, kNow);
    EXPECT_EQ(item->iconTopHex(), expected->topHex) << "an icon that cannot be analysed changes nothing";

    // Both forms are set, with different colours, so the stored colour tells which one was used.
    IconProcessing::Result given{"given", "#010101", "#020202"};
    s.processedIcon = given;
    s.iconImageData = png;
    applySnapshot(*item, s, kNow);
    EXPECT_EQ(item->iconTopHex(), "#010101") << "an analysed icon goes first";
}

// Finding the record of a snapshot

TEST_F(LibraryMerge, UpsertMatchesInTheOrderOfIdentifierPlaceholderAndSameName)
{
    // An identifier of "name:" followed by the name is a placeholder, given to a record whose
    // snapshot had no identifier.
    struct Stored { QString identifier, name; bool missing; };
    struct Case {
        const char* what;
        QList<Stored> records;
        ShortcutSnapshot snapshot;
        int expected;            // index of the matched record, or -1 for a new record
        QString identifierAfter; // identifier of the resulting record
    };
    // The identifier decides first, even if another record has the right name. A snapshot without
    // one then tries its placeholder and after that the first record of its name. A snapshot with
    // a new identifier may take over a record of its name, a placeholder before a missing one, but
    // never a present linked one: with L present and OLD missing, both called Name, NEW takes OLD
    // at index 1.
    const std::vector<Case> cases = {
        {"by identifier", {{"A", "Other", false}, {"B", "Name", false}}, snap("A", "Name"), 0, "A"},
        {"a placeholder by an empty identifier", {{"name:Name", "Renamed", false}}, snap("", "Name"), 0, "name:Name"},
        {"a placeholder only for an empty identifier", {{"name:Name", "Renamed", false}}, snap("NEW", "Name"), -1, "NEW"},
        {"a same-name placeholder takes over the identifier", {{"L", "Name", false}, {"name:Name", "Name", false}},
         snap("NEW", "Name"), 1, "NEW"},
        {"a same-name missing record takes over the identifier", {{"L", "Name", false}, {"OLD", "Name", true}},
         snap("NEW", "Name"), 1, "NEW"},
        {"the placeholder wins over a missing record listed first", {{"OLD", "Name", true}, {"name:Name", "Name", false}},
         snap("NEW", "Name"), 1, "NEW"},
        {"present linked same-name records are not taken", {{"L", "Name", false}}, snap("NEW", "Name"), -1, "NEW"},
        {"without identifier the first same-name record is used", {{"L1", "Name", false}, {"L2", "Name", false}},
         snap("", "Name"), 0, "L1"},
        {"without identifier and no record a placeholder is made", {}, snap("", "Name"), -1, "name:Name"},
        {"a missing record keeps its identifier for an empty one", {{"OLD", "Name", true}}, snap("", "Name"), 0, "OLD"},
        {"names compare canonically", {{"OLD", "Caf\u00E9", true}}, snap("NEW", "Cafe\u0301"), 0, "NEW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A store for each case, because records left by an earlier case would match by name.
        TestStore local;
        ObjectContext& context = local.context();
        QList<ShortcutItem*> records;
        // Insertion order matters: the expected index refers to it, and a match by name without an
        // identifier takes the first record.
        for (const Stored& r : c.records) {
            records << context.insert(std::make_unique<ShortcutItem>(r.identifier, r.name));
            records.last()->setIsMissing(r.missing);
        }
        LookupTables tables(context);
        // The building can be cut off by a time budget; with the largest one it runs to the end,
        // and true confirms that the tables are complete.
        ASSERT_TRUE(tables.build(SliceClock(std::chrono::nanoseconds::max())));
        const UpsertResult result = upsertSnapshot(c.snapshot, tables, context, kNow);
        ASSERT_NE(result.item, nullptr);
        EXPECT_EQ(result.inserted, c.expected < 0);
        if (c.expected >= 0) {
            EXPECT_EQ(result.item, records[c.expected]);
        }
        EXPECT_EQ(result.item->identifier(), c.identifierAfter);
        EXPECT_EQ(tables.record(tables.byIdentifier(c.identifierAfter)), result.item) << "the table follows the record";
        // A match must not leave an extra record behind, and a miss must add exactly one.
        EXPECT_EQ(context.fetch<ShortcutItem>().size(), c.records.size() + (c.expected < 0 ? 1 : 0));
    }
}

TEST_F(LibraryMerge, UpsertCreatesAndEntersNewRecords)
{
    LookupTables tables(ctx);
    ASSERT_TRUE(tables.build(SliceClock(std::chrono::nanoseconds::max())));
    ShortcutSnapshot s = snap("NEW", "Fresh");
    s.modifiedAt = kEarlier;
    s.subtitle = "Sub";
    const UpsertResult first = upsertSnapshot(s, tables, ctx, kNow);
    ASSERT_TRUE(first.inserted);
    EXPECT_NE(first.item->persistentId(), 0) << "inserted into the context";
    EXPECT_EQ(first.item->firstSeenAt(), kNow);
    EXPECT_EQ(first.item->lastChangedAt(), kEarlier) << "a differing field dates the record by its modification";
    EXPECT_EQ(first.item->subtitle(), "Sub");
    // The new record has to be found under its name too, or a later snapshot without an identifier
    // would create a duplicate.
    EXPECT_EQ(tables.record(tables.firstNamed("Fresh")), first.item);

    // The same tables are used without a rebuild, so this match proves that the first upsert
    // entered its record.
    const UpsertResult again = upsertSnapshot(s, tables, ctx, kNow);
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.item, first.item);

    // Without an identifier, a date or any other field, so there is no modification date to use
    // and the record is dated by the merge time.
    ShortcutSnapshot plain = snap("", "Plain");
    const UpsertResult placeholder = upsertSnapshot(plain, tables, ctx, kNow);
    EXPECT_EQ(placeholder.item->lastChangedAt(), kNow) << "nothing differs from the defaults";
}

TEST_F(LibraryMerge, AnIdentifierTakenOverIsRemovedOnlyFromItsOwnRecord)
{
    // Two records share OLD; the table names the one fetched last.
    ShortcutItem* adopter = stored("OLD", "Name", true);
    ShortcutItem* sharer = stored("OLD", "Other");
    LookupTables tables(ctx);
    ASSERT_TRUE(tables.build(SliceClock(std::chrono::nanoseconds::max())));
    // The test depends on this state: if the table named the adopter, removing OLD would be right
    // and the case below would not arise.
    ASSERT_EQ(tables.record(tables.byIdentifier("OLD")), sharer);

    // No record is called NEW, so the missing one of the same name takes over that identifier and
    // gives up OLD. The entry for OLD points to the sharer; dropping it here would make the next
    // upsert insert a second record.
    EXPECT_EQ(upsertSnapshot(snap("NEW", "Name"), tables, ctx, kNow).item, adopter);
    EXPECT_EQ(adopter->identifier(), "NEW");
    const UpsertResult other = upsertSnapshot(snap("OLD", "Other"), tables, ctx, kNow);
    EXPECT_FALSE(other.inserted) << "the other record of OLD is still found";
    EXPECT_EQ(other.item, sharer);
}

// Full merge

TEST_F(LibraryMerge, FullMergeCountsAndMarks)
{
    stored("KEEP", "Keep");
    stored("GONE", "Gone");
    stored("LOST", "Lost", true);
    ShortcutItem* changes = stored("CHG", "Changes");
    // NEW1 and NEW2 are the 2 added, CHG with its new name is the 1 updated, and KEEP counts as
    // neither. GONE and LOST are not in the reply and make the 2 missing.
    QList<ShortcutSnapshot> reply{snap("NEW1", "First new"), snap("KEEP", "Keep"), snap("CHG", "Changed name"),
                                  snap("NEW2", "Second new")};
    const SyncSummary summary = mergeLibrarySnapshot(reply, ctx, kNow);
    EXPECT_EQ(summary.added, 2);
    EXPECT_EQ(summary.updated, 1);
    EXPECT_EQ(summary.missing, 2) << "already missing records count again";
    EXPECT_EQ(summary.total, 4);
    EXPECT_EQ(summary.summaryText(), QStringLiteral("4 shortcuts \u00B7 2 new \u00B7 1 changed \u00B7 2 missing"));

    EXPECT_EQ(changes->name(), "Changed name");
    EXPECT_EQ(changes->lastChangedAt(), kNow);
    // The snapshots carry no order of their own, so a full merge numbers the records by their
    // place in the reply.
    for (int i = 0; i < reply.size(); ++i) {
        ShortcutItem* item = byIdentifier(reply[i].identifier);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->libraryOrder(), i);
        EXPECT_EQ(item->lastSeenAt(), kNow);
        EXPECT_FALSE(item->isMissing());
    }
    EXPECT_TRUE(byIdentifier("GONE")->isMissing());
    // Marking leaves the last-seen date alone, so it still tells when the shortcut was last there.
    EXPECT_EQ(byIdentifier("GONE")->lastSeenAt(), kLongAgo);
    EXPECT_TRUE(byIdentifier("LOST")->isMissing());
    EXPECT_FALSE(ctx.hasChanges()) << "saved";
    // Reading from a newly opened store shows what was really saved: 4 stored records and 2 new
    // ones.
    store.reopen();
    EXPECT_EQ(store.context().fetch<ShortcutItem>().size(), 6);
}

TEST_F(LibraryMerge, FullMergeOfAnEmptyReplyMarksEverythingMissing)
{
    stored("A", "A");
    stored("B", "B", true);
    WriteLog log(ctx);
    // An empty reply counts as an empty library, not as a failure. A and B are both counted
    // missing, but A alone has to be written.
    const SyncSummary summary = mergeLibrarySnapshot({}, ctx, kNow);
    EXPECT_EQ(summary.summaryText(), QStringLiteral("0 shortcuts \u00B7 2 missing"));
    EXPECT_EQ(summary.added + summary.updated + summary.total, 0);
    EXPECT_EQ(log.count(), 1) << "a record that is already missing is not written again";
}

TEST_F(LibraryMerge, FullMergeOfAnUnchangedLibraryOnlyAssignsPresence)
{
    QList<ShortcutSnapshot> reply;
    // Input flag and folder vary with the index: ID-0 has neither, ID-1 has both and ID-2 has a
    // folder alone. Unset values are thus compared as well as set ones.
    for (int i = 0; i < 20; ++i) {
        ShortcutSnapshot s = snap(QStringLiteral("ID-%1").arg(i), QStringLiteral("Shortcut %1").arg(i));
        s.subtitle = "Sub";
        s.colorHex = "#102030";
        s.acceptsInput = i % 2;
        s.actionCount = i + 1;
        s.folderName = i % 3 ? "Folder" : "";
        reply << s;
    }
    // The first merge creates the records at the earlier time, so a date of kNow afterwards can
    // come only from the second.
    mergeLibrarySnapshot(reply, ctx, kEarlier);
    WriteLog log(ctx);
    const SyncSummary again = mergeLibrarySnapshot(reply, ctx, kNow);
    EXPECT_EQ(again.summaryText(), "20 shortcuts");
    // Only when each was seen: a present mark already there is not written again, so the views
    // listing present shortcuts keep their lists.
    EXPECT_EQ(log.properties(), (QSet<int>{ShortcutItem::LastSeenAt}));
    // One write for each of the 20 records, the last-seen date; even the order, assigned from the
    // index, is not written when it is equal.
    EXPECT_EQ(log.count(), 20);
    // The change date is still that of the merge that created the record.
    for (ShortcutItem* item : all()) EXPECT_EQ(item->lastChangedAt(), kEarlier);
}

// A text that holds half of a surrogate pair cannot be stored as it is: what the store keeps
// is what the merge compares with, so the next sync, after a relaunch too, finds it unchanged.
TEST_F(LibraryMerge, TextsWithALoneSurrogateAreUnchangedAtTheNextSync)
{
    // A high surrogate with no low one after it.
    const QString lone = QStringLiteral("Half ") + QChar(0xD83D) + QStringLiteral(" pair");
    // The low surrogate comes before the high one, so the two do not form a pair.
    const QString reversed = QStringLiteral("Back ") + QChar(0xDE00) + QChar(0xD83D);
    // The third snapshot has no identifier, so its record can be found again only through its
    // name, which is itself one of the altered texts.
    QList<ShortcutSnapshot> reply{snap(QStringLiteral("ID-1"), lone), snap(QStringLiteral("ID-2"), QStringLiteral("Plain")),
                                  snap(QString(), reversed)};
    reply[1].subtitle = lone;
    reply[1].folderName = reversed;
    EXPECT_EQ(mergeLibrarySnapshot(reply, ctx, kEarlier).summaryText(), "3 shortcuts \u00B7 3 new");
    // The round without a relaunch has to come first, because it uses ctx, and the second round
    // replaces that context by reopening the store.
    for (bool relaunch : {false, true}) {
        SCOPED_TRACE(relaunch ? "after a relaunch" : "in one session");
        ObjectContext& context = relaunch ? store.reopen() : ctx;
        WriteLog log(context);
        EXPECT_EQ(mergeLibrarySnapshot(reply, context, kNow).summaryText(), "3 shortcuts");
        EXPECT_EQ(log.properties(), (QSet<int>{ShortcutItem::LastSeenAt}));
        EXPECT_EQ(context.fetch<ShortcutItem>().size(), 3);
    }
}

TEST_F(LibraryMerge, FullMergeOfTheSameIdentifierTwiceKeepsTheLaterIndex)
{
    ShortcutSnapshot second = snap("A", "A");
    second.subtitle = "Later";
    // A at index 0 and B at index 1 are added. A at index 2 then finds the record made in the same
    // merge and changes its subtitle, which gives 2 added, 1 updated and an order of 2 for A.
    const SyncSummary summary = mergeLibrarySnapshot({snap("A", "A"), snap("B", "B"), second}, ctx, kNow);
    EXPECT_EQ(summary.added, 2);
    EXPECT_EQ(summary.updated, 1) << "the second pass over A";
    EXPECT_EQ(byIdentifier("A")->libraryOrder(), 2);
    EXPECT_EQ(byIdentifier("A")->subtitle(), "Later");
}

TEST_F(LibraryMerge, FullMergeMatchesOneOfTwoRecordsSharingAnIdentifier)
{
    stored("DUP", "One");
    stored("DUP", "Two");
    // The identifier leads to the record fetched last, so the second one is matched. The first is
    // seen by no snapshot and is marked, although its identifier is in the reply.
    const SyncSummary summary = mergeLibrarySnapshot({snap("DUP", "Two")}, ctx, kNow);
    EXPECT_EQ(summary.missing, 1);
    EXPECT_EQ(summary.added, 0);
    QList<ShortcutItem*> items = all();
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0]->isMissing());
    EXPECT_FALSE(items[1]->isMissing());
}

TEST_F(LibraryMerge, ARecreatedShortcutTakesOverItsMissingRecordWithEverythingTheUserAdded)
{
    ShortcutItem* old = stored("OLD", "Resize", true);
    personalise(old, "my notes");
    const SyncSummary summary = mergeLibrarySnapshot({snap("NEW", "Resize")}, ctx, kNow);
    // Neither new nor changed is reported: taking over an identifier and coming back from missing
    // are not counted as changes.
    EXPECT_EQ(summary.summaryText(), "1 shortcuts");
    EXPECT_EQ(old->identifier(), "NEW");
    EXPECT_FALSE(old->isMissing());
    EXPECT_EQ(old->notes(), "my notes");
    EXPECT_TRUE(old->isFavorite());
    // The value set by personalise; a new record in place of the old one would not have it.
    EXPECT_EQ(old->runCount(), 12);
    ASSERT_NE(old->folder(), nullptr);
    EXPECT_EQ(old->sortedTags().size(), 1);
    EXPECT_EQ(all().size(), 1);
}

TEST_F(LibraryMerge, AMissingRecordIsNotHandedToAnotherShortcutWhenItsOwnIdentifierFollows)
{
    // The Shortcuts app holds two shortcuts of one name: a new one, listed first, and the one the
    // user already organised, which was missing for a while.
    const QList<ShortcutSnapshot> reply{snap("OTHER", "Backup"), snap("MINE", "Backup")};
    const std::vector<std::pair<const char*, std::function<void(ObjectContext&)>>> merges = {
        {"full merge", [&](ObjectContext& c) {
             const SyncSummary summary = mergeLibrarySnapshot(reply, c, kNow);
             EXPECT_EQ(summary.added, 1);
             EXPECT_EQ(summary.missing, 0);
         }},
        {"imported batch", [&](ObjectContext& c) { mergeImportedSnapshots(reply, c, kNow); }},
    };
    for (const auto& [what, merge] : merges) {
        SCOPED_TRACE(what);
        // Both merges start from the same single record, so the records of the first round have to
        // go.
        for (ShortcutItem* item : all()) ctx.remove(item);
        ShortcutItem* mine = stored("MINE", "Backup", true);
        personalise(mine, "keep these");
        merge(ctx);

        EXPECT_EQ(mine->identifier(), "MINE");
        EXPECT_FALSE(mine->isMissing());
        EXPECT_EQ(mine->notes(), "keep these");
        ShortcutItem* other = byIdentifier("OTHER");
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, mine);
        // Folder and notes belong to the organised record, so the new one must start without them.
        EXPECT_EQ(other->folder(), nullptr);
        EXPECT_TRUE(other->notes().isEmpty());
        EXPECT_EQ(all().size(), 2);
    }
}

TEST_F(LibraryMerge, AMissingRecordStillTakesOverWhenItsIdentifierIsAbsent)
{
    ShortcutItem* old = stored("OLD", "Backup", true);
    // OLD is not in the reply, so its record is free for NEW, while ELSE gets a new one, which
    // makes 2 in all.
    mergeLibrarySnapshot({snap("NEW", "Backup"), snap("ELSE", "Else")}, ctx, kNow);
    EXPECT_EQ(old->identifier(), "NEW");
    EXPECT_EQ(all().size(), 2);
}

TEST_F(LibraryMerge, APlaceholderFromAnImportIsLinkedByTheNextFullSync)
{
    // Without an identifier and without a record of that name, the import creates a placeholder.
    mergeImportedSnapshots({snap("", "Imported")}, ctx, kEarlier);
    ASSERT_EQ(all().size(), 1);
    ShortcutItem* item = all().first();
    EXPECT_EQ(item->identifier(), "name:Imported");
    const SyncSummary summary = mergeLibrarySnapshot({snap("REAL", "Imported")}, ctx, kNow);
    // The full sync knows the real identifier and puts it on the placeholder, so there is no
    // second record and nothing counts as added.
    EXPECT_EQ(summary.added, 0);
    EXPECT_EQ(item->identifier(), "REAL");
    EXPECT_EQ(all().size(), 1);
}

// Imported batches and the finish

TEST_F(LibraryMerge, ImportedBatchesMergeWithoutMarkingOrIndexOrder)
{
    ShortcutItem* untouched = stored("STAY", "Stay");
    untouched->setLibraryOrder(5);
    ShortcutItem* seen = stored("SEEN", "Seen", true);
    seen->setLibraryOrder(9);
    ctx.save();
    // SEEN has no order in its snapshot and keeps 9 although it is first in the batch; ORD brings
    // its own order and gets 3, not its index 1.
    ShortcutSnapshot withOrder = snap("ORD", "Ordered");
    withOrder.libraryOrder = 3;
    mergeImportedSnapshots({snap("SEEN", "Seen"), withOrder}, ctx, kNow);

    EXPECT_FALSE(seen->isMissing());
    EXPECT_EQ(seen->lastSeenAt(), kNow);
    EXPECT_EQ(seen->libraryOrder(), 9) << "only a snapshot's own order moves a record";
    // A batch is just a part of the library, so absence from it says nothing: STAY is neither
    // marked nor given a new last-seen date.
    EXPECT_FALSE(untouched->isMissing());
    EXPECT_EQ(untouched->lastSeenAt(), kLongAgo);
    EXPECT_EQ(byIdentifier("ORD")->libraryOrder(), 3);
    EXPECT_FALSE(ctx.hasChanges());
}

TEST_F(LibraryMerge, AnEmptyBatchTouchesNothing)
{
    stored("A", "A");
    // Any fetch would throw now, so a quiet return shows that an empty batch ends before it reads
    // the store.
    ctx.setFetchFailure(QStringLiteral("would fail"));
    WriteLog log(ctx);
    EXPECT_NO_THROW(mergeImportedSnapshots({}, ctx, kNow));
    EXPECT_EQ(log.count(), 0);
}

TEST_F(LibraryMerge, MarkingUnseenItemsCountsBySinceTime)
{
    stored("OLD", "Old");
    stored("ALSO", "Also old", true);
    mergeImportedSnapshots({snap("NEW", "New"), snap("EXACT", "Exact")}, ctx, kNow);
    WriteLog log(ctx);
    // The start equals the time at which NEW and EXACT were seen. Only dates before it count as
    // unseen, so these two make the total, and OLD and ALSO, last seen at kLongAgo, are the 2
    // missing.
    const SyncSummary summary = markUnseenItemsMissing(kNow, ctx);
    EXPECT_EQ(summary.summaryText(), QStringLiteral("2 shortcuts \u00B7 2 missing")) << "seen exactly at the start counts as seen";
    EXPECT_EQ(summary.added + summary.updated, 0);
    EXPECT_EQ(log.count(), 2) << "assigned also where already missing";
    EXPECT_TRUE(byIdentifier("OLD")->isMissing());
    EXPECT_FALSE(byIdentifier("NEW")->isMissing());
    EXPECT_FALSE(ctx.hasChanges());

    // An invalid date and the first day of year 1 both stand for no start, so no record is older.
    // All 4 go into the total, even the two marked missing above.
    for (const QDateTime& distantPast : {QDateTime(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)}) {
        const SyncSummary none = markUnseenItemsMissing(distantPast, ctx);
        EXPECT_EQ(none.missing, 0);
        EXPECT_EQ(none.total, 4);
    }
}

// Store failures

TEST_F(LibraryMerge, FetchAndSaveFailuresReachTheCaller)
{
    struct Operation {
        const char* what;
        std::function<void(ObjectContext&)> run;
    };
    // Each operation has something to write, so each reaches a save: the first two add NEW, and
    // the third uses a start of tomorrow, which makes the record inserted just now count as
    // unseen.
    const std::vector<Operation> operations = {
        {"full merge", [](ObjectContext& c) { mergeLibrarySnapshot({snap("NEW", "New")}, c, kNow); }},
        {"imported batch", [](ObjectContext& c) { mergeImportedSnapshots({snap("NEW", "New")}, c, kNow); }},
        {"marking unseen", [](ObjectContext& c) { markUnseenItemsMissing(QDateTime::currentDateTimeUtc().addDays(1), c); }},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.what);
        TestStore local;
        ObjectContext& c = local.context();
        c.insert(std::make_unique<ShortcutItem>("OLD", "Old"));
        c.save();

        // The fetch fails before anything is written, so the context must come out without
        // changes.
        c.setFetchFailure(QStringLiteral("no fetch"));
        WriteLog log(c);
        EXPECT_THROW(op.run(c), StoreError);
        EXPECT_EQ(log.count(), 0) << "a failed fetch changes nothing";
        EXPECT_FALSE(c.hasChanges());
        c.setFetchFailure(std::nullopt);

        // One failure only, so the save after the checks can succeed.
        c.failNextSaves(1, QStringLiteral("disk full"));
        try {
            op.run(c);
            ADD_FAILURE() << "the save error was swallowed";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.message(), "disk full");
        }
        // A failed save undoes nothing, so the caller still holds the writes and can save them
        // again, as the next line does.
        EXPECT_TRUE(c.hasChanges()) << "the writes stay in the context";
        EXPECT_NO_THROW(c.save());
    }
}

// Order from a 1-based position

TEST(LibraryOrderFromPosition, IsOneLessAndNeverNegative)
{
    // Subtracting 1 from the smallest value would overflow, so the limit at 0 has to hold without
    // computing that difference.
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    // Pairs of position and expected order: 1 becomes 0 and 5 becomes 4, while 0 and anything
    // below are held at 0. An absent position stays absent and does not turn into 0, which would
    // be a real place in the order.
    const std::vector<std::pair<std::optional<qint64>, std::optional<qint64>>> cases = {
        {std::nullopt, std::nullopt}, {1, 0}, {5, 4}, {0, 0}, {-3, 0}, {min, 0}, {max, max - 1},
    };
    for (const auto& [position, order] : cases)
        EXPECT_EQ(libraryOrderFromPosition(position), order) << (position ? *position : -42);
}
