// A name from outside may be megabytes long: every view lays out at most a bounded prefix of it,
// so drawing a tile, a row, the detail pane or the banner costs the same as for a short name.

#include "app/OutcomeBanner.h"
#include "app/SectionContents.h"
#include "app/browse/IconImageCache.h"
#include "app/browse/ShortcutCollectionView.h"
#include "app/browse/ShortcutDetailView.h"
#include "app/browse/ShortcutRow.h"
#include "app/browse/ShortcutTile.h"
#include "platform/ShownText.h"

#include "BrowseFixture.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

namespace {

// A million characters in words, so that a line breaker has work at every word.
const QString hugeName = QStringLiteral("Name ").repeated(200'000);

// What a view shows of a huge text: a prefix of it, no longer than the bound and its ellipsis.
void expectBoundedPrefix(const QString& shown, const QString& full, const char* where)
{
    SCOPED_TRACE(where);
    EXPECT_LE(shown.size(), ShownText::maximumLaidOutLength + 1);
    EXPECT_TRUE(full.startsWith(shown.left(ShownText::maximumLaidOutLength / 2)));
}

class LongNameTest : public BrowseFixture {};

TEST_F(LongNameTest, EveryBrowsingViewLaysOutABoundedPrefix)
{
    ShortcutItem* item = addItem(hugeName);
    item->setSubtitle(hugeName);
    item->setNativeFolderName(hugeName);
    LibraryFolder* folder = addFolder(hugeName);
    item->setFolder(folder);
    Tag* tag = addTag(hugeName);
    item->setTags(QList<Tag*>{tag});

    const TileModel tile = TileModel::make(*item, false, false, false, Qt::blue);
    expectBoundedPrefix(tile.name, hugeName, "tile");
    const RowModel row = RowModel::make(*item, false, Qt::blue);
    expectBoundedPrefix(row.name, hugeName, "row");
    for (const QString& part : row.subtitleParts)
        EXPECT_LE(part.size(), ShownText::maximumLaidOutLength + 1);
    ASSERT_EQ(row.chips.size(), 1);
    expectBoundedPrefix(row.chips.first().name, hugeName, "chip");

    // Drawing them lays out only what the models hold.
    QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        const TileGeometry g = TileGeometry::forWidth(180);
        ShortcutTilePainter::paint(p, QPointF(10, 10), g, tile, *item, IconImageCache::of(context()), QColor(Qt::blue));
        ShortcutRowPainter::paint(p, QRectF(0, 200, 400, 52), row, *item, IconImageCache::of(context()), QPalette(), 0);
    }

    SectionInputs in = SectionInputs::fetch(context(), LibrarySection::folder(folder->uuid()));
    expectBoundedPrefix(SectionContents::title(in), hugeName, "section title");
    in = SectionInputs::fetch(context(), LibrarySection::nativeFolder(hugeName));
    expectBoundedPrefix(SectionContents::title(in), hugeName, "Shortcuts-app folder title");

    ShortcutDetailView detail(context(), services);
    detail.resize(380, 900);
    detail.setItem(item);
    expectBoundedPrefix(detail.nameLabel()->text(), hugeName, "detail name");
    for (const QLabel* label : detail.findChildren<QLabel*>())
        EXPECT_LE(label->text().size(), 2 * ShownText::maximumLaidOutLength + 10) << label->objectName().toStdString();
}

TEST(LongNameBanner, TheBannerShowsABoundedNameAndDetail)
{
    const RunOutcomeSummary outcome{QUuid::createUuid(), hugeName, hugeName, std::nullopt};
    const OutcomeBannerContent content = OutcomeBannerContent::of(outcome);
    EXPECT_LE(content.title.size(), ShownText::maximumLaidOutLength + 20);
    ASSERT_TRUE(content.detail);
    expectBoundedPrefix(*content.detail, hugeName, "banner detail");
}

} // namespace
