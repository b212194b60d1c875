#pragma once

// Brings stored icons written by earlier versions to the current format, once per launch:
//   2: images that have no colours yet are analysed;
//   3: every stored image is cropped to a square around its visible pixels;
//   4: colours stored in bottom/top order are put in top/bottom order.
// "iconFormatVersion" records the format reached. It rises one step at a time and only once a
// step's work is saved, so an interrupted or failed step runs again at the next launch.
// Image work runs off the main thread in chunks of 50; records are touched only on the main thread.

#include "model/IconProcessingResult.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <vector>

class ObjectContext;
class ShortcutItem;
class UserDefaults;

class IconFormatUpgrades : public QObject {
    Q_OBJECT
public:
    static inline const QString iconFormatVersionKey = QStringLiteral("iconFormatVersion");
    // Set once the colours held by a store below format 4 have been swapped and saved. The
    // format number cannot say so (formats 2 and 3 come first), and swapping twice would undo it.
    // Kept in the store's own metadata, saved in the one transaction that saves the swapped
    // colours, so that a crash leaves both or neither; earlier versions kept it in the user
    // defaults, where it is still honoured.
    static inline const QString coloursSwappedKey = QStringLiteral("iconColoursInTopBottomOrder");
    static constexpr int currentFormat = 4;
    static constexpr int chunkSize = 50;

    using IconPairs = QList<QPair<QString, QByteArray>>;
    using ProcessedIcons = QList<QPair<QString, IconProcessing::Result>>;
    // Runs `work` off the main thread, then `apply` on the main thread.
    using Background = std::function<void(std::function<void()> work, std::function<void()> apply)>;

    // Null arguments stand for the shared store's main context and the standard user defaults.
    explicit IconFormatUpgrades(ObjectContext* context = nullptr, UserDefaults* defaults = nullptr,
                                QObject* parent = nullptr);
    static IconFormatUpgrades& shared();

    // Each does nothing when the store has reached its format, or has not reached the one
    // before it. `done` is called on the main thread once the step's work is saved and its
    // number stored (or the step gave up). Nothing is reported.
    void upgradeIconFormatTo2(std::function<void()> done);
    void upgradeIconFormatTo3(std::function<void()> done);
    void upgradeIconFormatTo4();

    // The three steps in order, once per process: a call while they run waits for that run, a
    // call after them finishes at once.
    void runLaunchUpgrades(std::function<void()> done);

    // Pure image work for the off-thread part of the steps; a pair that yields nothing is left out.
    static ProcessedIcons processShortcutIcons(const IconPairs& pairs);
    static IconPairs squareCropIcons(const IconPairs& pairs);

    int storedFormat() const;
    // Tests run the image work where and when they choose.
    void setBackground(Background background);

private:
    struct Run;
    ObjectContext& context() const;
    UserDefaults& defaults() const;
    bool swapStoredColoursOnce();
    // Selects the items of a step in fetch order and works through them in chunks.
    void startRun(int target, bool (*selects)(const ShortcutItem&), std::function<void()> done);
    void nextChunk(std::shared_ptr<Run> run);
    void finishRun(const std::shared_ptr<Run>& run);

    ObjectContext* m_context;
    UserDefaults* m_defaults;
    Background m_background;
    enum class LaunchState { notStarted, running, finished } m_launchState = LaunchState::notStarted;
    std::vector<std::function<void()>> m_waiting;
};
