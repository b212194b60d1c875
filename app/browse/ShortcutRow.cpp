/*
 * Builds the texts, colours and flags of a list row from a shortcut, then paints them.
 * RowModel::make reduces names and subtitle to single lines and picks the folder and chips; the
 * painter measures and elides these to fit the rectangle it is given. The item itself is still
 * passed to the painter, because the icon is drawn from it and the cache, not from the model.
 */
#include "app/browse/ShortcutRow.h"

#include "app/browse/BrowseStyle.h"
#include "app/browse/IconImageCache.h"
#include "app/browse/RelativeDate.h"
#include "app/browse/ShortcutIconView.h"
#include "app/browse/ShortcutTile.h"
#include "model/ColorHex.h"
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "platform/ShownText.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

QString RowModel::subtitleText(const ShortcutItem& item)
{
    const QString subtitle = item.subtitle();
    if (!subtitle.isEmpty())
        return ShownText::bounded(subtitle);
    // No singular: a count of one also reads "1 actions".
    return QCoreApplication::translate("RowModel", "%1 actions").arg(item.actionCount());
}

RowModel RowModel::make(const ShortcutItem& item, bool running, const QColor& accent, const QDateTime& now)
{
    RowModel m;
    m.name = ShownText::oneLine(item.name());
    m.favorite = item.isFavorite();
    m.missing = item.isMissing();
    m.running = running;
    m.subtitleParts << ShownText::oneLine(subtitleText(item));
    // The item's own folder wins over the native folder name. With neither, the subtitle stands
    // alone, without a dot.
    if (LibraryFolder* folder = item.folder())
        m.subtitleParts << QStringLiteral("\u00B7") << ShownText::oneLine(folder->name());
    else if (!item.nativeFolderName().isEmpty())
        m.subtitleParts << QStringLiteral("\u00B7") << ShownText::oneLine(item.nativeFolderName());
    const QList<Tag*> tags = item.sortedTags();
    for (int i = 0; i < tags.size() && i < maximumChips; ++i)
        m.chips.append({ShownText::oneLine(tags[i]->name()), colorFromHex(tags[i]->colorHex(), accent)});
    // Stays unset when there is no last run, and the painter then gives that width to the other
    // parts.
    if (const auto last = item.lastRunAt())
        m.lastRunText = RelativeDate::text(*last, now);
    return m;
}

namespace ShortcutRowPainter {

// Each trailing part moves `right` inwards and the text column gets what remains. In a row from 0
// to 600 the spinner takes 572 to 588 and the last run 470 to 560; chips 98 wide in total take 360
// to 458, which leaves 56 to 348 for the text.
void paint(QPainter& painter, const QRectF& rect, const RowModel& m, const ShortcutItem& item, IconImageCache& cache,
           const QPalette& palette, qreal spinnerPhase)
{
    constexpr qreal spacing = 12;
    constexpr qreal inset = 12;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QRectF icon(rect.left() + inset, rect.center().y() - RowModel::iconSize / 2, RowModel::iconSize, RowModel::iconSize);
    ShortcutIconView::paint(painter, icon, item, ShortcutIconView::Style::standalone, cache);

    // Trailing elements, laid out from the right edge inwards.
    qreal right = rect.right() - inset;
    if (m.running) {
        QRectF s(right - 16, rect.center().y() - 8, 16, 16);
        ShortcutTilePainter::paintSpinner(painter, s, BrowseStyle::secondary(palette), spinnerPhase);
        right = s.left() - spacing;
    }
    if (m.lastRunText) {
        // The slot keeps its full width however short the text is, so the chips beside it do not
        // shift as the text changes.
        const QRectF slot(right - RowModel::lastRunWidth, rect.top(), RowModel::lastRunWidth, rect.height());
        painter.setFont(BrowseStyle::caption());
        painter.setPen(BrowseStyle::tertiary(palette));
        const QString text = QFontMetricsF(painter.font()).elidedText(*m.lastRunText, Qt::ElideRight, slot.width());
        painter.drawText(slot, Qt::AlignRight | Qt::AlignVCenter, text);
        right = slot.left() - spacing;
    }
    if (!m.chips.isEmpty()) {
        const QFont chipFont = BrowseStyle::withWeight(BrowseStyle::caption2(), QFont::Medium);
        const QFontMetricsF fm(chipFont);
        // Each chip adds a gap of 4 after it, and starting at -4 cancels the last one: texts 30
        // and 40 wide give -4 + 46 + 56 = 98. The padding of 12 must match the one in the drawing
        // loop, or the chips no longer end at `right`.
        qreal total = -4;
        for (const RowModel::Chip& chip : m.chips)
            total += fm.horizontalAdvance(chip.name) + 12 + 4;
        qreal x = right - total;
        const qreal h = fm.height() + 4;
        painter.setFont(chipFont);
        for (const RowModel::Chip& chip : m.chips) {
            const qreal w = fm.horizontalAdvance(chip.name) + 12;
            const QRectF capsule(x, rect.center().y() - h / 2, w, h);
            QColor background = chip.color;
            background.setAlphaF(0.18);
            painter.setPen(Qt::NoPen);
            painter.setBrush(background);
            painter.drawRoundedRect(capsule, h / 2, h / 2);
            painter.setPen(chip.color);
            painter.drawText(capsule, Qt::AlignCenter, chip.name);
            x += w + 4;
        }
        right -= total + spacing;
    }

    // The text column between the icon and the trailing elements.
    const qreal left = icon.right() + spacing;
    // In a narrow row the trailing parts can reach past the icon; the text width then stops at
    // zero.
    const qreal width = std::max<qreal>(0, right - left);
    const QFont nameFont = BrowseStyle::withWeight(BrowseStyle::body(), QFont::Medium);
    const QFont captionFont = BrowseStyle::caption();
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF captionMetrics(captionFont);
    // The two lines and the 2 points between them are centred as one block: heights of 20 and 16
    // give 38, so in a 40-point row the name starts 1 point down.
    const qreal blockHeight = nameMetrics.height() + 2 + captionMetrics.height();
    const qreal top = rect.center().y() - blockHeight / 2;

    // Marks after the name: the star, then the missing mark.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QList<QPair<QString, QColor>> marks;
    if (m.favorite)
        marks.append({QStringLiteral("star.fill"), QColor(0xFF, 0xCC, 0x00)});
    if (m.missing)
        marks.append({QStringLiteral("questionmark.circle"), BrowseStyle::secondary(palette)});
    const qreal markSide = std::round(captionMetrics.height() * 0.8);
    // Room for the marks is set aside before the name is elided. With a caption height of 16 a
    // mark is 13 wide, so two take 38 and a 292-point column leaves 254 for the name.
    const qreal marksWidth = marks.size() * (markSide + 6);
    const QString name = nameMetrics.elidedText(m.name, Qt::ElideRight, std::max<qreal>(0, width - marksWidth));
    const QRectF nameRect(left, top, nameMetrics.horizontalAdvance(name), nameMetrics.height());
    painter.setFont(nameFont);
    painter.setPen(palette.color(QPalette::Text));
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    // The marks follow the name as drawn, after any elision, not the column's right edge.
    qreal x = nameRect.right() + 6;
    for (const auto& [symbol, colour] : marks) {
        const QRectF r(x, nameRect.center().y() - markSide / 2, markSide, markSide);
        painter.drawImage(r, IconImageCache::symbol(symbol, int(std::ceil(markSide * dpr)), colour));
        x += markSide + 6;
    }

    painter.setFont(captionFont);
    painter.setPen(BrowseStyle::secondary(palette));
    x = left;
    const qreal y = nameRect.bottom() + 2;
    for (const QString& part : m.subtitleParts) {
        // Each part gets only what the earlier ones left, so a long subtitle is elided and the
        // folder after it may be dropped.
        const qreal remaining = left + width - x;
        if (remaining <= 0)
            break;
        const QString text = captionMetrics.elidedText(part, Qt::ElideRight, remaining);
        painter.drawText(QRectF(x, y, remaining, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += captionMetrics.horizontalAdvance(text) + 6;
    }
    painter.restore();
}

} // namespace ShortcutRowPainter
