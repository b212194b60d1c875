#pragma once

// What is known of one shortcut at one moment, and the counts of one sync.

#include "model/IconProcessingResult.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

struct ShortcutSnapshot {
    QString identifier;
    QString name;
    QString subtitle;
    QString colorHex;
    bool acceptsInput = false;
    qint64 actionCount = 0;
    QString folderName;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> modifiedAt;
    std::optional<QByteArray> iconImageData;
    std::optional<IconProcessing::Result> processedIcon;
    std::optional<qint64> libraryOrder;

    friend bool operator==(const ShortcutSnapshot&, const ShortcutSnapshot&) = default;
};

size_t qHash(const ShortcutSnapshot& snapshot, size_t seed = 0) noexcept;

struct SyncSummary {
    qint64 added = 0;
    qint64 updated = 0;
    qint64 missing = 0;
    qint64 total = 0;

    // "40 shortcuts · 2 new · 1 missing"
    QString summaryText() const;
};
