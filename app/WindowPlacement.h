#pragma once

// Where a library window opens: where the last one closed, as long as that is on a screen that
// still exists. The geometry is kept in the user defaults as QWidget::saveGeometry() wrote it.

#include <QByteArray>
#include <QList>
#include <QRect>

#include <optional>

namespace WindowPlacement {

inline constexpr auto geometryKey = "libraryWindowGeometry";

// The window frame recorded in saved geometry, or nothing when the bytes are not saved geometry.
std::optional<QRect> savedFrame(const QByteArray& geometry);

// Whether enough of the frame's top (where the title bar is) lies on one of the screens to grab it.
bool reachable(const QRect& frame, const QList<QRect>& screens);

// A window of `size` centred on `screen`; one larger than the screen keeps its top left on it.
QRect centred(const QSize& size, const QRect& screen);

} // namespace WindowPlacement
