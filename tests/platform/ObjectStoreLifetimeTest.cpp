// Records that never joined the store but point at stored ones, or are pointed at by them, live
// on after the store closes: they must forget its records instead of keeping their addresses.

#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The records a case starts from: one of each kind stored, and loose ones of the same kinds.
struct Records {
    LibraryFolder* storedFolder = nullptr;
    Tag* storedTag = nullptr;
    ShortcutItem* storedItem = nullptr;
    ShortcutItem& looseItem;
    LibraryFolder& looseFolder;
};

struct LooseLinkCase {
    const char* label;
    // Links a loose record with a stored one.
    std::function<void(Records&)> link;
    // Whether the loose records still hold a reference.
    std::function<bool(const Records&)> holdsAReference;
};

void PrintTo(const LooseLinkCase& c, std::ostream* os)
{
    *os << c.label;
}

class LooseRecordOutlivesTheStore : public ::testing::TestWithParam<LooseLinkCase> {};

TEST_P(LooseRecordOutlivesTheStore, ForgetsTheStoredRecords)
{
    auto looseItem = std::make_unique<ShortcutItem>(QStringLiteral("LOOSE"), QStringLiteral("Loose"));
    auto looseFolder = std::make_unique<LibraryFolder>(QStringLiteral("Loose"), nullptr);
    {
        auto store = std::make_unique<TestStore>();
        ObjectContext& ctx = store->context();
        Records records{ctx.insert(std::make_unique<LibraryFolder>(QStringLiteral("Work"), nullptr)),
                        ctx.insert(std::make_unique<Tag>(QStringLiteral("Urgent"), QStringLiteral("#24BAF7"), nullptr)),
                        ctx.insert(std::make_unique<ShortcutItem>(QStringLiteral("ID-1"), QStringLiteral("Stored"))),
                        *looseItem, *looseFolder};
        ctx.save();
        GetParam().link(records);
        ASSERT_TRUE(GetParam().holdsAReference(records));
        store.reset();
        EXPECT_FALSE(GetParam().holdsAReference(records));
    }
    // Going last, they write into nothing that is gone.
    looseItem.reset();
    looseFolder.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LooseRecordOutlivesTheStore,
    ::testing::Values(
        LooseLinkCase{"looseItemInStoredFolder", [](Records& r) { r.looseItem.setFolder(r.storedFolder); },
                      [](const Records& r) { return r.looseItem.folder() != nullptr; }},
        LooseLinkCase{"looseItemWithStoredTag", [](Records& r) { r.looseItem.setTags(QList<Tag*>{r.storedTag}); },
                      [](const Records& r) { return !r.looseItem.tags().value_or(QList<Tag*>()).isEmpty(); }},
        LooseLinkCase{"looseFolderInStoredFolder", [](Records& r) { r.looseFolder.setParent(r.storedFolder); },
                      [](const Records& r) { return r.looseFolder.parent() != nullptr; }},
        LooseLinkCase{"storedItemInLooseFolder", [](Records& r) { r.storedItem->setFolder(&r.looseFolder); },
                      [](const Records& r) { return !r.looseFolder.shortcuts().value_or(QList<ShortcutItem*>()).isEmpty(); }},
        LooseLinkCase{"storedFolderInLooseFolder", [](Records& r) { r.storedFolder->setParent(&r.looseFolder); },
                      [](const Records& r) { return !r.looseFolder.children().value_or(QList<LibraryFolder*>()).isEmpty(); }}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
