// Section contents of a 10,000- and a 100,000-item library: every section kind, with and without
// a search text, ordered by every sort key. One iteration is one full recompute, as the content
// column does it when a change can move its list; the per-item figure divides by the library
// size, so the two sizes compare directly.

#include "app/SectionContents.h"
#include "model/LibraryFolder.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/SmartRules.h"
#include "model/Tag.h"

#include "GeneratedLibrary.h"
#include "PerSize.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

// Measures how long it takes to turn a stored library into the list, title and count that a
// section shows. sectionArguments hands each run four integers; sectionOf turns the first into a
// section, using the uuids that Library keeps of one folder, one tag and the smart list it adds.
// The timed loop then fetches the inputs, sets sort and search on them and derives the visible
// items.
struct Library : GeneratedLibrary {
    QString folderUuid, tagUuid, smartListUuid;

    explicit Library(int itemCount)
        : GeneratedLibrary(itemCount)
    {
        ObjectContext& ctx = context();
        SmartRuleSet rules;
        rules.matchAll = false;
        SmartRule text;
        text.text = QStringLiteral("9");
        SmartRule folder;
        folder.field = SmartRule::Field::folder;
        folder.referenceUUID = folders[0]->uuid();
        SmartRule date;
        date.field = SmartRule::Field::lastRun;
        date.days = 3;
        rules.rules = {text, folder, date};
        smartListUuid = ctx.insert(std::make_unique<SmartList>(QStringLiteral("Mixed"), rules))->uuid();
        folderUuid = folders[0]->uuid(); // a root with nine levels below
        tagUuid = tags[0]->uuid();
        ctx.save();
    }
};

LibrarySection sectionOf(int kind, const Library& lib)
{
    // There is no default case, so a compiler can warn when a kind is added without a section
    // here. The return after the switch serves an int that matches no kind.
    switch (LibrarySection::Kind(kind)) {
    case LibrarySection::Kind::all: return LibrarySection::all();
    case LibrarySection::Kind::favorites: return LibrarySection::favorites();
    case LibrarySection::Kind::recent: return LibrarySection::recent();
    case LibrarySection::Kind::unfiled: return LibrarySection::unfiled();
    case LibrarySection::Kind::untagged: return LibrarySection::untagged();
    case LibrarySection::Kind::missing: return LibrarySection::missing();
    case LibrarySection::Kind::folder: return LibrarySection::folder(lib.folderUuid);
    case LibrarySection::Kind::tag: return LibrarySection::tag(lib.tagUuid);
    case LibrarySection::Kind::smartList: return LibrarySection::smartList(lib.smartListUuid);
    // The name is a literal, not read from the library as the uuids are, so it has to match a
    // native folder that the generated shortcuts carry for the section to show any.
    case LibrarySection::Kind::nativeFolder: return LibrarySection::nativeFolder(QStringLiteral("Shortcuts Folder 3"));
    }
    return LibrarySection::all();
}

const char* kindName(int kind)
{
    // Indexed by the kind's number without a bounds check, so it needs one name per kind in the
    // enum's order; a name out of step would label a run as another section.
    static const char* names[] = {"all", "favorites", "recent", "unfiled", "untagged",
                                  "missing", "folder", "tag", "smartList", "nativeFolder"};
    return names[kind];
}

// Arguments: section kind, search (0/1), sort key, library size.
void BM_SectionContents(benchmark::State& state)
{
    Library& lib = libraryOfSize<Library>(int(state.range(3)));
    ObjectContext& ctx = lib.container->mainContext();
    const LibrarySection section = sectionOf(int(state.range(0)), lib);
    const bool search = state.range(1) != 0;
    const ShortcutSort key = ShortcutSort::allCases().at(state.range(2));
    state.SetLabel(QStringLiteral("%1 %2 %3").arg(kindName(int(state.range(0))), search ? "search" : "-", key.rawValue()).toStdString());
    qsizetype shown = 0;
    for (auto _ : state) {
        // What the view does on each recompute: fetch every record type, then derive.
        SectionInputs in = SectionInputs::fetch(ctx, section);
        in.sortKey = key;
        in.sortAscending = key.defaultAscending();
        in.searchText = search ? QStringLiteral("milk") : QString();
        const QList<ShortcutItem*> visible = SectionContents::visibleItems(in);
        shown = visible.size();
        benchmark::DoNotOptimize(SectionContents::title(in));
        benchmark::DoNotOptimize(SectionContents::countText(shown));
    }
    state.counters["shown"] = double(shown);
    // Time over library size times iterations: the rate counts the items of each pass, and kInvert
    // turns it into seconds per item. A pass of 50 ms over 10,000 items gives 5 microseconds.
    state.counters["per_item"] = benchmark::Counter(double(state.range(3)), benchmark::Counter::kIsIterationInvariantRate
                                                                         | benchmark::Counter::kInvert);
}

void sectionArguments(benchmark::internal::Benchmark* b)
{
    // 10 kinds, 2 searches, 7 sort keys and 2 sizes make 280 runs. The bounds are plain numbers:
    // kind must stay within kindName's table and key within ShortcutSort::allCases().
    for (int kind = 0; kind < 10; ++kind)
        for (int search = 0; search < 2; ++search)
            for (int key = 0; key < 7; ++key)
                for (int size : {10000, 100000})
                    b->Args({kind, search, key, size});
}

} // namespace

BENCHMARK(BM_SectionContents)->Apply(sectionArguments)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
