/*
 * Raises the stored icons to format 4 one step at a time. The steps to 2 and 3 select records,
 * send their image bytes to background work in chunks and write the results back on the main
 * thread; the step to 4 only records the number, because swapStoredColoursOnce, which each step
 * calls first, has put the colours in order by then. A shared Run carries a step's state from
 * chunk to chunk. Each step checks the stored number, so one that did not get through also holds
 * back those after it.
 */
#include "integration/IconFormatUpgrades.h"

#include "integration/IconProcessing.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "platform/ImageDecoder.h"
#include "platform/UserDefaults.h"

#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QtConcurrent>

namespace {

// The watcher lives in the calling thread and its signal is delivered there, which is what brings
// `apply` back to the main thread; that thread needs a running event loop. Without a parent, the
// watcher has to delete itself.
void runInBackground(std::function<void()> work, std::function<void()> apply)
{
    auto* watcher = new QFutureWatcher<void>();
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher, apply = std::move(apply)] {
        watcher->deleteLater();
        apply();
    });
    // Set after the connection, so that work finishing at once cannot slip past the handler.
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

} // namespace

// One step's progress, kept alive by the callbacks of its chunks. It holds ids and not pointers,
// as records may be deleted while a chunk is being worked on; `next` is the first position not yet
// taken.
struct IconFormatUpgrades::Run {
    int target = 0;
    QList<PersistentId> selected;
    qsizetype next = 0;
    bool saveFailed = false;
    std::function<void()> done;
};

IconFormatUpgrades::IconFormatUpgrades(ObjectContext* context, UserDefaults* defaults, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_defaults(defaults)
    , m_background(runInBackground)
{
}

IconFormatUpgrades& IconFormatUpgrades::shared()
{
    static IconFormatUpgrades* instance = new IconFormatUpgrades();
    return *instance;
}

ObjectContext& IconFormatUpgrades::context() const
{
    return m_context ? *m_context : Persistence::mainContext();
}

UserDefaults& IconFormatUpgrades::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

void IconFormatUpgrades::setBackground(Background background)
{
    // An empty function restores the default, so m_background can be called without a check.
    m_background = background ? std::move(background) : Background(runInBackground);
}

int IconFormatUpgrades::storedFormat() const
{
    return defaults().value(iconFormatVersionKey, 0).toInt();
}

IconFormatUpgrades::ProcessedIcons IconFormatUpgrades::processShortcutIcons(const IconPairs& pairs)
{
    ProcessedIcons results;
    // An image that gives nothing is skipped, so positions in the two lists need not match; the
    // identifier travels with each result instead.
    for (const auto& [identifier, bytes] : pairs)
        if (auto result = IconProcessing::process(bytes))
            results.append({identifier, *result});
    return results;
}

IconFormatUpgrades::IconPairs IconFormatUpgrades::squareCropIcons(const IconPairs& pairs)
{
    IconPairs results;
    for (const auto& [identifier, bytes] : pairs) {
        auto image = ImageDecoder::decode(bytes);
        if (!image) continue;
        auto cropped = IconProcessing::squareCrop(*image);
        if (!cropped) continue;
        if (auto png = IconProcessing::encodePNG(*cropped))
            results.append({identifier, *png});
    }
    return results;
}

// Gives true when the colours are in top/bottom order, whether swapped now or earlier. On false
// the calling step must give up, as the colours are still in the old order.
bool IconFormatUpgrades::swapStoredColoursOnce()
{
    if (storedFormat() >= currentFormat || defaults().boolValue(coloursSwappedKey))
        return true;
    // Runs before the steps to formats 2 and 3 write any colour, so every colour seen here is
    // in the old order, and none written later is swapped.
    QList<ShortcutItem*> swapped;
    try {
        if (context().metadata(coloursSwappedKey))
            return true;
        // The records are collected before any is written, so a fetch that throws leaves every
        // colour as it was.
        for (ShortcutItem* item : context().fetch<ShortcutItem>())
            if (!item->iconTopHex().isEmpty())
                swapped.append(item);
    } catch (const StoreError&) {
        return false;
    }
    // Its own inverse: top A and bottom B become B and A, and a second call restores A and B. The
    // failure path below depends on that.
    auto swap = [&] {
        for (ShortcutItem* item : swapped) {
            const QString top = item->iconTopHex();
            const QString bottom = item->iconBottomHex();
            item->setIconTopHex(bottom);
            item->setIconBottomHex(top);
        }
    };
    swap();
    // The mark goes into the store with the colours: one transaction, no moment in between.
    context().setMetadata(coloursSwappedKey, QStringLiteral("true"));
    if (!context().trySave()) {
        // Put them back, and the mark with them, so that a later save of the context stores
        // the old order unmarked and the next launch swaps it once.
        swap();
        context().setMetadata(coloursSwappedKey, std::nullopt);
        return false;
    }
    return true;
}

void IconFormatUpgrades::upgradeIconFormatTo2(std::function<void()> done)
{
    // `done` runs even when there is nothing to do, as runLaunchUpgrades chains the next step on
    // it.
    if (storedFormat() >= 2 || !swapStoredColoursOnce()) {
        if (done) done();
        return;
    }
    startRun(2, [](const ShortcutItem& item) { return item.hasIconData() && item.iconTopHex().isEmpty(); },
             std::move(done));
}

void IconFormatUpgrades::upgradeIconFormatTo3(std::function<void()> done)
{
    const int format = storedFormat();
    // Below format 2 the step must wait: storing 3 now would skip the analysis of step 2 for good.
    if (format >= 3 || format < 2 || !swapStoredColoursOnce()) {
        if (done) done();
        return;
    }
    startRun(3, [](const ShortcutItem& item) { return item.hasIconData(); }, std::move(done));
}

// `selects` is used only before this returns. Selecting nothing is no special case: nextChunk then
// goes straight to finishRun, and the number is stored.
void IconFormatUpgrades::startRun(int target, bool (*selects)(const ShortcutItem&), std::function<void()> done)
{
    auto run = std::make_shared<Run>();
    run->target = target;
    run->done = std::move(done);
    try {
        for (ShortcutItem* item : context().fetch<ShortcutItem>())
            if (selects(*item))
                run->selected.append(item->persistentId());
    } catch (const StoreError&) {
        // Nothing is recorded: the next launch tries again.
        if (run->done) run->done();
        return;
    }
    nextChunk(run);
}

void IconFormatUpgrades::upgradeIconFormatTo4()
{
    const int format = storedFormat();
    if (format >= 4 || format < 3 || !swapStoredColoursOnce())
        return;
    defaults().setValue(iconFormatVersionKey, 4);
    // From here on the number alone says that the colours are in order; swapStoredColoursOnce
    // looks at it first.
    defaults().remove(coloursSwappedKey);
    defaults().sync();
}

void IconFormatUpgrades::nextChunk(std::shared_ptr<Run> run)
{
    if (run->next >= run->selected.size()) {
        finishRun(run);
        return;
    }
    struct Entry {
        PersistentId id;
        QByteArray bytes;
    };
    // Taken from the items as they are now: other work may have changed them since selection.
    auto entries = std::make_shared<QHash<QString, Entry>>();
    IconPairs pairs;
    // With 120 records selected, the chunks cover positions 0 to 49, 50 to 99 and 100 to 119.
    const qsizetype end = std::min(run->next + chunkSize, run->selected.size());
    for (qsizetype i = run->next; i < end; ++i) {
        ShortcutItem* item = context().find<ShortcutItem>(run->selected[i]);
        if (!item || !item->hasIconData())
            continue;
        const QByteArray bytes = item->iconData().value_or(QByteArray());
        pairs.append({item->identifier(), bytes});
        if (!entries->contains(item->identifier()))
            entries->insert(item->identifier(), {item->persistentId(), bytes});
    }
    run->next = end;

    auto processed = std::make_shared<ProcessedIcons>();
    auto cropped = std::make_shared<IconPairs>();
    const int target = run->target;
    // Captures only values and the shared result lists, no record and not `this`, because it runs
    // on another thread. `apply` reads the lists once the work is over.
    auto work = [pairs, processed, cropped, target] {
        if (target == 2) *processed = processShortcutIcons(pairs);
        else *cropped = squareCropIcons(pairs);
    };
    QPointer<IconFormatUpgrades> self(this);
    auto apply = [self, run, entries, processed, cropped] {
        // When the object is gone the run ends here: no number is stored and `done` is not called.
        if (!self) return;
        // A result belongs to the image it was computed from: an item whose icon changed
        // meanwhile (an app icon, a fresh fetch) keeps its new icon.
        auto current = [&](const QString& identifier) -> ShortcutItem* {
            auto it = entries->constFind(identifier);
            if (it == entries->constEnd()) return nullptr;
            ShortcutItem* item = self->context().find<ShortcutItem>(it->id);
            return item && item->iconData() == it->bytes ? item : nullptr;
        };
        for (const auto& [identifier, result] : *processed)
            if (ShortcutItem* item = current(identifier))
                item->applyIcon(result);
        for (const auto& [identifier, png] : *cropped)
            if (ShortcutItem* item = current(identifier))
                item->setIconData(png);
        // A failed save does not stop the run; finishRun tries once more before it stores the
        // number.
        if (!self->context().trySave())
            run->saveFailed = true;
        // The next chunk starts only after this one is written, so one chunk of a run is in the
        // works at a time.
        self->nextChunk(run);
    };
    m_background(std::move(work), std::move(apply));
}

void IconFormatUpgrades::finishRun(const std::shared_ptr<Run>& run)
{
    // A chunk that could not be saved is still pending; the number is stored only once it is.
    if (!run->saveFailed || context().trySave()) {
        // Written after the records are saved: a crash in between repeats the step, where the
        // other order would skip it.
        defaults().setValue(iconFormatVersionKey, run->target);
        defaults().sync();
    }
    if (run->done) run->done();
}

void IconFormatUpgrades::runLaunchUpgrades(std::function<void()> done)
{
    if (m_launchState == LaunchState::finished) {
        if (done) done();
        return;
    }
    if (done) m_waiting.push_back(std::move(done));
    if (m_launchState == LaunchState::running)
        return;
    // Set before the first step, which may call back before it returns.
    m_launchState = LaunchState::running;
    QPointer<IconFormatUpgrades> self(this);
    upgradeIconFormatTo2([self] {
        if (!self) return;
        self->upgradeIconFormatTo3([self] {
            if (!self) return;
            self->upgradeIconFormatTo4();
            // Finished also covers steps that gave up; they are tried again at the next launch. It
            // is set before the callbacks run, so one that calls runLaunchUpgrades is answered at
            // once.
            self->m_launchState = LaunchState::finished;
            // Moved to a local list, so the loop does not depend on the object should a callback
            // delete it.
            auto waiting = std::move(self->m_waiting);
            self->m_waiting.clear();
            for (auto& d : waiting) d();
        });
    });
}
