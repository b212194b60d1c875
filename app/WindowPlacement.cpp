#include "app/WindowPlacement.h"

#include <QDataStream>

#include <algorithm>

namespace WindowPlacement {

std::optional<QRect> savedFrame(const QByteArray& geometry)
{
    // saveGeometry() begins with a magic number and a format version, then the frame.
    constexpr quint32 magic = 0x1D9D0CB;
    QDataStream in(geometry);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 storedMagic = 0;
    quint16 major = 0, minor = 0;
    in >> storedMagic >> major >> minor;
    if (storedMagic != magic || major < 1 || major > 3)
        return std::nullopt;
    QRect frame;
    in >> frame;
    if (in.status() != QDataStream::Ok || !frame.isValid())
        return std::nullopt;
    return frame;
}

bool reachable(const QRect& frame, const QList<QRect>& screens)
{
    // A strip of the title bar wide and tall enough to take hold of.
    constexpr int grip = 48;
    const QRect top(frame.left(), frame.top(), frame.width(), std::min(grip, frame.height()));
    return std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) {
        const QRect shared = top.intersected(screen);
        return shared.width() >= grip && shared.height() >= std::min(grip, top.height()) / 2;
    });
}

QRect centred(const QSize& size, const QRect& screen)
{
    QRect out(QPoint(), size);
    out.moveCenter(screen.center());
    out.moveTopLeft(QPoint(std::max(out.left(), screen.left()), std::max(out.top(), screen.top())));
    return out;
}

} // namespace WindowPlacement
