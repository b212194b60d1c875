#pragma once

// The payload of a shortcut dragged inside the window: the shortcuts' identifiers, one per line,
// under the program's own type and as plain text.

#include <QMimeData>
#include <QStringList>

namespace ShortcutDrag {

inline constexpr char mimeType[] = "application/x-pavorin-shortcut-identifier";

QMimeData* makeMimeData(const QStringList& identifiers);
// The identifiers of a drop: from the program's own type when present, else from plain text.
QStringList identifiers(const QMimeData* data);
bool canDecode(const QMimeData* data);

} // namespace ShortcutDrag
