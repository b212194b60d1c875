// Saving records that are already stored: only changed columns are written, and every value,
// relationship and externally stored byte survives a reopen.

#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

namespace {

struct StoredItem {
    TestStore store;
    PersistentId itemId = 0;
    PersistentId folderId = 0;

    ObjectContext& context() { return store.context(); }
    ShortcutItem* item() { return context().find<ShortcutItem>(itemId); }
    void reopen() { store.reopen(); }

    StoredItem()
    {
        auto* folder = context().insert(std::make_unique<LibraryFolder>(QStringLiteral("Work"), nullptr));
        auto* item = context().insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-1"), QStringLiteral("Resize")));
        item->setSubtitle(QStringLiteral("Makes images smaller"));
        item->setActionCount(7);
        item->setIconData(QByteArray("png-bytes"));
        item->setNativeCreatedAt(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
        item->setFolder(folder);
        itemId = item->persistentId();
        folderId = folder->persistentId();
        context().save();
        reopen();
    }
};

TEST(ObjectStoreUpdate, ChangedColumnsAreWrittenAndTheRestKept)
{
    StoredItem s;
    const QDateTime seen = QDateTime::fromMSecsSinceEpoch(1'800'000'000'123, Qt::UTC);
    s.item()->setLastSeenAt(seen);
    s.item()->setIsMissing(true);
    s.context().save();
    s.reopen();

    ShortcutItem* item = s.item();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->lastSeenAt(), seen);
    EXPECT_TRUE(item->isMissing());
    EXPECT_EQ(item->identifier(), QStringLiteral("ID-1"));
    EXPECT_EQ(item->subtitle(), QStringLiteral("Makes images smaller"));
    EXPECT_EQ(item->actionCount(), 7);
    EXPECT_EQ(item->nativeCreatedAt(), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
    EXPECT_EQ(item->iconData(), QByteArray("png-bytes"));
    ASSERT_NE(item->folder(), nullptr);
    EXPECT_EQ(item->folder()->persistentId(), s.folderId);
}

TEST(ObjectStoreUpdate, OptionalValuesRelationshipsAndExternalBytesUpdate)
{
    StoredItem s;
    s.item()->setIconData(std::nullopt);
    s.item()->setNativeCreatedAt(std::nullopt);
    s.item()->setFolder(nullptr);
    s.item()->setName(QStringLiteral("Resize ✓"));
    s.context().save();
    s.reopen();

    ShortcutItem* item = s.item();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->hasIconData());
    EXPECT_EQ(item->nativeCreatedAt(), std::nullopt);
    EXPECT_EQ(item->folder(), nullptr);
    EXPECT_EQ(item->name(), QStringLiteral("Resize ✓"));

    item->setIconData(QByteArray("other"));
    item->setFolder(s.context().find<LibraryFolder>(s.folderId));
    s.context().save();
    s.reopen();
    EXPECT_EQ(s.item()->iconData(), QByteArray("other"));
    ASSERT_NE(s.item()->folder(), nullptr);
    EXPECT_EQ(s.item()->folder()->name(), QStringLiteral("Work"));
}

TEST(ObjectStoreUpdate, FailedSaveKeepsChangesForTheNextSave)
{
    StoredItem s;
    s.item()->setNotes(QStringLiteral("first"));
    s.context().failNextSaves(1);
    EXPECT_THROW(s.context().save(), StoreError);
    s.item()->setRunCount(3);
    s.context().save();
    s.reopen();
    EXPECT_EQ(s.item()->notes(), QStringLiteral("first"));
    EXPECT_EQ(s.item()->runCount(), 3);
}

} // namespace
