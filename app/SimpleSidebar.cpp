/*
 * Draws the library's sections as a tree and ties the selected row to the navigation's section.
 * Any change of records rebuilds the whole tree, after which the selection and scroll position are
 * put back. Selectable rows carry their section as item data, which serves both to report a click
 * and to find the row for a section. m_updating marks selection changes made by the code, so that
 * they do not reach the navigation.
 */
#include "app/SimpleSidebar.h"

#include "app/LibraryNavigation.h"
#include "app/Symbols.h"
#include "model/ColorHex.h"
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/Tag.h"
#include "model/TextCompare.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

namespace {
// The data slot holding a row's section. Headings leave it unset, which is how they are told apart
// from real rows.
constexpr int sectionRole = Qt::UserRole + 1;
} // namespace

// Lets a QVariant carry a LibrarySection, as the row data needs.
Q_DECLARE_METATYPE(LibrarySection)

SimpleSidebar::SimpleSidebar(ObjectContext& context, LibraryNavigation& navigation, QWidget* parent)
    : QTreeWidget(parent)
    , m_context(context)
    , m_navigation(navigation)
{
    // The style sheet below selects by this object name, so the two must change together.
    setObjectName(QStringLiteral("sidebar"));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(14);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
        setSelectionMode(QAbstractItemView::SingleSelection);
    setAutoFillBackground(true);
    QPalette p = palette();
    // An item view paints its background with Base; giving it the Window colour makes the sidebar
    // blend with the window around it.
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    setPalette(p);
    // Every group stays open, so no disclosure arrows.
    setItemsExpandable(false);
    setStyleSheet(QStringLiteral("QTreeWidget#sidebar::item { padding: 4px 2px; }"
                                 "QTreeWidget#sidebar::branch { image: none; border-image: none; }"));

    // Runs for clicks and keyboard moves alike. An empty selection is passed on as no section,
    // while a row without a section changes nothing.
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (m_updating)
            return;
        const auto selected = selectedItems();
        if (selected.isEmpty()) {
            m_navigation.setSection(std::nullopt);
            return;
        }
        const QVariant v = selected.first()->data(0, sectionRole);
        if (v.isValid())
            m_navigation.setSection(v.value<LibrarySection>());
    });
    connect(&navigation, &LibraryNavigation::sectionChanged, this, &SimpleSidebar::selectCurrentSection);
    // Redraw once per event-loop turn in which records changed.
    connect(&context, &ObjectContext::changesCoalesced, this, &SimpleSidebar::reload);
    reload();
}

// Reads the scroll position first, since clearing the tree loses it. The flag goes up before
// clear, because removing the selected row would otherwise set the navigation's section to none on
// each redraw.
void SimpleSidebar::reload()
{
    const int scrolled = verticalScrollBar()->value();
    m_updating = true;
    clear();
    auto heading = [this](const QString& title) {
        auto* row = new QTreeWidgetItem(this, {title});
        // Enabled but not selectable, so a heading cannot become the current section.
        row->setFlags(Qt::ItemIsEnabled);
        // The tall row with its text at the bottom leaves a gap above each group.
        row->setSizeHint(0, QSize(0, 30));
        row->setTextAlignment(0, Qt::AlignLeft | Qt::AlignBottom);
        QFont f = font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 0.85);
        row->setFont(0, f);
        row->setForeground(0, palette().color(QPalette::PlaceholderText));
        row->setExpanded(true);
        return row;
    };
    auto add = [](QTreeWidgetItem* parent, const QString& title, const QString& symbol, const LibrarySection& section,
                  const QColor& tint = QColor()) {
        auto* row = new QTreeWidgetItem(parent, {title});
        row->setIcon(0, Symbols::icon(symbol, tint));
        row->setData(0, sectionRole, QVariant::fromValue(section));
        return row;
    };

    QTreeWidgetItem* library = heading(QStringLiteral("Library"));
    add(library, QStringLiteral("All Shortcuts"), QStringLiteral("square.grid.2x2"), LibrarySection::all());
    add(library, QStringLiteral("Favorites"), QStringLiteral("star.fill"), LibrarySection::favorites());
    add(library, QStringLiteral("Recently Run"), QStringLiteral("clock"), LibrarySection::recent());
    add(library, QStringLiteral("Not in a Folder"), QStringLiteral("tray"), LibrarySection::unfiled());
    add(library, QStringLiteral("Untagged"), QStringLiteral("tag.slash"), LibrarySection::untagged());
    add(library, QStringLiteral("Missing from Shortcuts"), QStringLiteral("exclamationmark.triangle"), LibrarySection::missing());

    QList<SmartList*> lists = m_context.fetch<SmartList>({}, [](const SmartList* a, const SmartList* b) {
        return a->sortOrder() < b->sortOrder();
    });
    if (!lists.isEmpty()) {
        QTreeWidgetItem* group = heading(QStringLiteral("Smart Lists"));
        for (SmartList* s : lists)
            add(group, s->name(), s->symbolName(), LibrarySection::smartList(s->uuid()), colorFromHex(s->colorHex(), QColor()));
    }

    const QList<LibraryFolder*> folders = m_context.fetch<LibraryFolder>();
    if (!folders.isEmpty()) {
        QTreeWidgetItem* group = heading(QStringLiteral("Folders"));
        // Holds the latest row at each level, with the group at index 0. For depths 0, 1, 0 the
        // list is cut to 1, 2 and 1 entries, so the rows go under the group, under the first row,
        // and under the group again. This needs the outline to give each parent before its
        // children.
        QList<QTreeWidgetItem*> parents{group};
        for (const FolderOutlineEntry& e : LibraryFolder::outline(folders)) {
            // Taking the smaller size means the list only ever shrinks here. A depth that skips a
            // level lands under the deepest row so far, where growing the list would add null
            // parents.
            parents.resize(std::min<qsizetype>(parents.size(), e.depth + 1));
            QTreeWidgetItem* row = add(parents.last(), e.folder->name(), e.folder->symbolName(),
                                       LibrarySection::folder(e.folder->uuid()), colorFromHex(e.folder->colorHex(), QColor()));
            row->setExpanded(true);
            parents.append(row);
        }
    }

    const QList<Tag*> tags = m_context.fetch<Tag>();
    if (!tags.isEmpty()) {
        QTreeWidgetItem* group = heading(QStringLiteral("Tags"));
        // Tags nest by the same method as the folders above.
        QList<QTreeWidgetItem*> parents{group};
        for (const TagOutlineEntry& e : Tag::outline(tags)) {
            parents.resize(std::min<qsizetype>(parents.size(), e.depth + 1));
            QTreeWidgetItem* row = add(parents.last(), e.tag->name(), QStringLiteral("circle.fill"),
                                       LibrarySection::tag(e.tag->uuid()), colorFromHex(e.tag->colorHex(), QColor()));
            row->setExpanded(true);
            parents.append(row);
        }
    }

    // These folders have no records of their own here; their names are gathered from the
    // shortcuts. Three shortcuts in one folder give one row, and a folder whose shortcuts are all
    // missing gives none. Names are compared exactly, so two that differ in case get a row each.
    QStringList nativeFolders;
    QSet<QString> seen;
    for (const ShortcutItem* i : m_context.fetch<ShortcutItem>()) {
        const QString name = i->nativeFolderName();
        if (!name.isEmpty() && !i->isMissing() && !seen.contains(name)) {
            seen.insert(name);
            nativeFolders.append(name);
        }
    }
    std::sort(nativeFolders.begin(), nativeFolders.end(), TextCompare::localizedStandardLess);
    if (!nativeFolders.isEmpty()) {
        QTreeWidgetItem* group = heading(QStringLiteral("Shortcuts Folders"));
        for (const QString& name : nativeFolders)
            add(group, name, QStringLiteral("folder"), LibrarySection::nativeFolder(name));
    }
    // Done once the rows exist, so that every group and nested row is open.
    expandAll();
    // Lowered first because selectCurrentSection handles the flag itself.
    m_updating = false;
    selectCurrentSection();
    // Comes last, since making a row current can scroll the tree to it.
    verticalScrollBar()->setValue(scrolled);
}

QTreeWidgetItem* SimpleSidebar::rowFor(const LibrarySection& section) const
{
    // The iterator accepts only a non-const tree; the cast is for that, and nothing is altered
    // here. It visits rows from top to bottom and the first match wins.
    for (QTreeWidgetItemIterator it(const_cast<SimpleSidebar*>(this)); *it; ++it) {
        const QVariant v = (*it)->data(0, sectionRole);
        if (v.isValid() && v.value<LibrarySection>() == section)
            return *it;
    }
    return nullptr;
}

// Highlights the row of the navigation's section. If there is no section, or no row for it, such
// as after its folder was deleted, the highlight is removed but the navigation's section is left
// alone.
void SimpleSidebar::selectCurrentSection()
{
    m_updating = true;
    const auto section = m_navigation.section();
    QTreeWidgetItem* row = section ? rowFor(*section) : nullptr;
    if (row)
        setCurrentItem(row);
    else
        clearSelection();
    m_updating = false;
}
