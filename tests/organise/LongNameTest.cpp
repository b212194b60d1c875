// A folder, tag, smart list or Shortcuts-app folder name may be megabytes long: the sidebar rows
// and the outline menus carry at most a bounded prefix of it.

#include "OrganiseFixture.h"

#include "organise/OutlineActions.h"
#include "organise/SidebarContents.h"
#include "organise/SidebarView.h"
#include "platform/ShownText.h"

#include <QTreeWidgetItemIterator>

namespace {

// Five characters repeated 200,000 times make a name of one million characters.
const QString hugeName = QStringLiteral("Name ").repeated(200'000);

// The extra 64 leave room for indentation and surrounding words. Requiring "Name Name" rules out
// passing with an empty text, including the one that stands in for a missing move-out title.
void expectBounded(const QString& shown, const char* where)
{
    SCOPED_TRACE(where);
    EXPECT_LE(shown.size(), ShownText::maximumLaidOutLength + 64);
    EXPECT_TRUE(shown.contains(QStringLiteral("Name Name")));
}

class LongNameTest : public OrganiseFixture {};

TEST_F(LongNameTest, SidebarRowsAndOutlineLabelsCarryABoundedPrefix)
{
    LibraryFolder* parent = folder(hugeName);
    LibraryFolder* child = folder(QStringLiteral("Child"), parent);
    folder(QStringLiteral("Other"));
    tag(hugeName);
    smartList(hugeName);
    item(QStringLiteral("A"))->setNativeFolderName(hugeName);

    int rows = 0;
    // A lambda cannot call itself by name, so it is held in a std::function captured by reference,
    // which lets it descend into child rows.
    std::function<void(const QList<SidebarRow>&)> check = [&](const QList<SidebarRow>& list) {
        for (const SidebarRow& r : list) {
            EXPECT_LE(r.title.size(), ShownText::maximumLaidOutLength + 1);
            ++rows;
            check(r.children);
        }
    };
    for (const SidebarGroup& g : SidebarContents::build(SidebarInputs::fetch(ctx), Qt::blue))
        check(g.rows);
    // Guards against passing because no rows were visited.
    EXPECT_GT(rows, 4);

    expectBounded(OutlineActions::outlineLabel(hugeName, 3), "outline label");
    expectBounded(OutlineActions::moveOutTitle(child).value_or(QString()), "move out");
    for (const OutlineActions::MoveTarget& t : OutlineActions::moveTargets(child, ctx.fetch<LibraryFolder>()))
        EXPECT_LE(t.label.size(), ShownText::maximumLaidOutLength + 64);

    // The sidebar itself, drawn.
    std::optional<LibrarySection> selected = LibrarySection::all();
    SidebarView view(ctx, SectionBinding::to(selected));
    view.resize(260, 700);
    // grab() renders the widget into a pixmap, so the rows are laid out and painted without
    // opening a window.
    view.grab();
    for (QTreeWidgetItemIterator it(view.tree()); *it; ++it) {
        EXPECT_LE((*it)->text(0).size(), ShownText::maximumLaidOutLength + 1);
        EXPECT_LE((*it)->toolTip(0).size(), 2 * ShownText::maximumLaidOutLength);
    }
}

} // namespace
