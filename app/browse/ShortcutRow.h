#pragma once

// One line of the list: icon, name with favourite and missing marks over a subtitle line
// (Shortcuts subtitle or action count, then the folder), up to four tag chips, when it last ran
// and a spinner while it runs. The list draws the selection behind it.

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class IconImageCache;
class QPainter;
class QPalette;
class ShortcutItem;

struct RowModel {
    struct Chip {
        QString name;
        QColor color;
    };

    QString name;
    bool favorite = false;
    bool missing = false;
    // The subtitle line's texts, 6 points apart: subtitle or "N actions", then "·" and the folder.
    QStringList subtitleParts;
    QList<Chip> chips;
    std::optional<QString> lastRunText;
    bool running = false;

    static constexpr int maximumChips = 4;
    static constexpr qreal iconSize = 32;
    static constexpr qreal height = 40; // icon and 4 points above and below
    static constexpr qreal lastRunWidth = 90;

    static RowModel make(const ShortcutItem& item, bool running, const QColor& accent,
                         const QDateTime& now = QDateTime::currentDateTimeUtc());
    // The item's subtitle, or its action count and " actions" when it has none; the list row and
    // the detail pane both show it.
    static QString subtitleText(const ShortcutItem& item);
};

namespace ShortcutRowPainter {
void paint(QPainter& painter, const QRectF& rect, const RowModel& model, const ShortcutItem& item,
           IconImageCache& cache, const QPalette& palette, qreal spinnerPhase = 0);
}
