// A record's hash, as hash containers use it: one value whichever record pointer type it is
// seen through, and the same before and after the insert that gives it its identifier.

#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/SmartRules.h"
#include "model/Tag.h"
#include "support/TestStore.h"

#include <QHash>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Takes a record that is not inserted yet and hands its ownership to the context halfway through.
// The raw pointer stays valid because the object itself does not move.
template <class Record>
void expectHashFollowsTheRecord(ObjectContext& context, std::unique_ptr<Record> owned)
{
    SCOPED_TRACE(owned->entity().name.toStdString());
    Record* record = owned.get();
    // The same fixed seed is used throughout, since hashes are only comparable under one seed.
    const size_t seed = 0x5eed;
    const size_t hash = qHash(record, seed);
    EXPECT_EQ(qHash(static_cast<const Record*>(record), seed), hash);
    EXPECT_EQ(qHash(static_cast<StoredObject*>(record), seed), hash);
    EXPECT_EQ(qHash(static_cast<const StoredObject*>(record), seed), hash);
    // Filled before the insert and searched after it. If the hash depended on the identifier, the
    // lookups below would search the wrong bucket and miss the record.
    const QSet<Record*> records{record};
    const QSet<const StoredObject*> stored{record};
    const QHash<const Record*, int> values{{record, 7}};

    context.insert(std::move(owned));
    // Confirms that the record now has an identifier; otherwise the repeated checks would prove
    // nothing.
    ASSERT_NE(record->persistentId(), 0);
    EXPECT_EQ(qHash(record, seed), hash);
    EXPECT_EQ(qHash(static_cast<const StoredObject*>(record), seed), hash);
    EXPECT_TRUE(records.contains(record));
    EXPECT_TRUE(stored.contains(record));
    EXPECT_EQ(values.value(record), 7);
}

TEST(RecordHash, FollowsTheRecordThroughEveryPointerTypeAndItsInsert)
{
    TestStore store;
    ObjectContext& ctx = store.context();
    expectHashFollowsTheRecord(ctx, std::make_unique<ShortcutItem>(QStringLiteral("ID-1"), QStringLiteral("Resize")));
    expectHashFollowsTheRecord(ctx, std::make_unique<LibraryFolder>(QStringLiteral("Work"), nullptr));
    expectHashFollowsTheRecord(ctx, std::make_unique<Tag>(QStringLiteral("Urgent"), QStringLiteral("#24BAF7"), nullptr));
    expectHashFollowsTheRecord(ctx, std::make_unique<SmartList>(QStringLiteral("Recent"), SmartRuleSet()));
}

} // namespace
