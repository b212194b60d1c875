#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace IconProcessing {

// The outcome of analysing one shortcut icon: the glyph alone on a transparent background
// (PNG, cropped to a square) and the background colours along its top and bottom edges.
struct Result {
    QByteArray glyphPNG;
    QString topHex;
    QString bottomHex;

    friend bool operator==(const Result&, const Result&) = default;
};

inline size_t qHash(const Result& r, size_t seed = 0) noexcept
{
    return ::qHashMulti(seed, r.glyphPNG, r.topHex, r.bottomHex);
}

} // namespace IconProcessing
