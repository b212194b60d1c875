#pragma once

// The text styles and colours the browsing views share, derived from the application font and
// palette: body, callout, caption and caption2 sizes; secondary and tertiary text colours; the
// accent colour; the prominent button.

#include <QColor>
#include <QFont>
#include <QPalette>

class QPushButton;

namespace BrowseStyle {

QFont body();
QFont callout();
QFont caption();
QFont caption2();
QFont title2();
QFont withWeight(QFont font, QFont::Weight weight);

QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor accent(const QPalette& palette);

// The filled accent look of a view's one main action ("Run Shortcut", "Sync with Shortcuts").
void makeProminent(QPushButton* button);

} // namespace BrowseStyle
