#pragma once

#include <QByteArray>
#include <QImage>

// A baseline TIFF (little-endian, uncompressed 8-bit RGBA, one strip) of the image: the form
// in which the stand-in Shortcuts app hands out image objects that carry no bytes of their own.
QByteArray encodeTiff(const QImage& image);
