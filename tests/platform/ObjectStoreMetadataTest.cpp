// The store's metadata: texts by key that the next save writes in the same transaction as the
// records' changes, so a value can record that those changes were made.

#include "model/ShortcutItem.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

namespace {

TEST(ObjectStoreMetadata, IsWrittenTogetherWithTheRecordsOrNotAtAll)
{
    TestStore store;
    ObjectContext* ctx = &store.context();
    EXPECT_EQ(ctx->metadata(QStringLiteral("mark")), std::nullopt);

    auto* item = ctx->insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-1"), QStringLiteral("Resize")));
    const PersistentId id = item->persistentId();
    ctx->setMetadata(QStringLiteral("mark"), QStringLiteral("done"));
    EXPECT_EQ(ctx->metadata(QStringLiteral("mark")), QStringLiteral("done")) << "read before the save";
    ctx->failNextSaves(1);
    EXPECT_FALSE(ctx->trySave());
    ctx = &store.reopen();
    EXPECT_EQ(ctx->metadata(QStringLiteral("mark")), std::nullopt) << "a failed save writes neither";
    EXPECT_EQ(ctx->find<ShortcutItem>(id), nullptr);

    ctx->insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-2"), QStringLiteral("Crop")));
    ctx->setMetadata(QStringLiteral("mark"), QStringLiteral("done"));
    EXPECT_TRUE(ctx->hasChanges());
    ctx->save();
    EXPECT_FALSE(ctx->hasChanges());
    ctx = &store.reopen();
    EXPECT_EQ(ctx->metadata(QStringLiteral("mark")), QStringLiteral("done"));
    EXPECT_EQ(ctx->fetch<ShortcutItem>().size(), 1);

    // A value alone is a change of its own; none removes the key.
    ctx->setMetadata(QStringLiteral("mark"), std::nullopt);
    EXPECT_TRUE(ctx->hasChanges());
    ctx->save();
    ctx = &store.reopen();
    EXPECT_EQ(ctx->metadata(QStringLiteral("mark")), std::nullopt);
    // The store's own bookkeeping is not among the keys.
    EXPECT_EQ(ctx->metadata(QStringLiteral("nextPid")), std::nullopt);
    EXPECT_EQ(ctx->metadata(QStringLiteral("schemaVersion")), std::nullopt);
}

} // namespace
