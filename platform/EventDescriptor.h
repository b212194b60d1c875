#pragma once

// A reply value of the scripting facility: a small immutable tree of typed values (texts,
// numbers, flags, raw data, file locations, lists), read through the few accessors that
// reply parsers need. Copies share their contents, so passing descriptors around is cheap
// and safe between threads.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

// A four-character type code, packed big-endian into 32 bits ('list' == fourCharCode("list")).
using DescriptorType = quint32;

constexpr DescriptorType fourCharCode(const char (&code)[5])
{
    return (DescriptorType(quint8(code[0])) << 24) | (DescriptorType(quint8(code[1])) << 16)
        | (DescriptorType(quint8(code[2])) << 8) | DescriptorType(quint8(code[3]));
}

namespace DescriptorTypes {
inline constexpr DescriptorType null = fourCharCode("null");
inline constexpr DescriptorType list = fourCharCode("list");
inline constexpr DescriptorType text = fourCharCode("utxt");
inline constexpr DescriptorType boolean = fourCharCode("bool");
inline constexpr DescriptorType int32 = fourCharCode("long");
inline constexpr DescriptorType real = fourCharCode("doub");
inline constexpr DescriptorType fileURL = fourCharCode("furl");
inline constexpr DescriptorType rgbColor = fourCharCode("cRGB");
inline constexpr DescriptorType tiff = fourCharCode("TIFF");
inline constexpr DescriptorType png = fourCharCode("PNGf");
inline constexpr DescriptorType rawData = fourCharCode("rdat");
// An object of the scripting target (an image, say) that carries no bytes of its own and is
// read only through its coercions.
inline constexpr DescriptorType object = fourCharCode("obj ");
} // namespace DescriptorTypes

QString descriptorTypeName(DescriptorType type);

class EventDescriptor {
public:
    // The null descriptor (what a script that returns nothing gives).
    EventDescriptor();

    static EventDescriptor null();
    static EventDescriptor text(const QString& text);
    static EventDescriptor boolean(bool value);
    static EventDescriptor int32(qint32 value);
    static EventDescriptor real(double value);
    static EventDescriptor list(QList<EventDescriptor> items);
    static EventDescriptor fileURL(const QUrl& url);
    // Raw bytes of the given type (image data, colours, ...).
    static EventDescriptor data(DescriptorType type, const QByteArray& bytes);
    // Three 16-bit components, stored big-endian in six bytes.
    static EventDescriptor rgbColor(quint16 red, quint16 green, quint16 blue);

    // The same value, able to be coerced to another type with the given result.
    EventDescriptor withCoercion(DescriptorType type, const EventDescriptor& result) const;

    // --- The accessors reply parsers read ---
    DescriptorType descriptorType() const;
    // The item count of a list; 0 for every other descriptor.
    int numberOfItems() const;
    // Item `index` of a list, counted from 1; nothing when out of range or not a list.
    std::optional<EventDescriptor> descriptorAtIndex(int index) const;
    // The value as text: texts as they are, numbers in decimal, flags as "true"/"false";
    // nothing for lists, data, null and file locations.
    std::optional<QString> stringValue() const;
    // Flags as they are, numbers as "not zero", the texts "true"/"false"; otherwise false.
    bool booleanValue() const;
    // Integers as they are, reals truncated when in range, flags as 1/0, decimal texts read;
    // otherwise 0.
    qint32 int32Value() const;
    // The descriptor's own bytes: UTF-16 for texts, the native bytes of numbers and flags,
    // the bytes of data descriptors, the UTF-8 of a file URL; empty for null, lists and objects.
    QByteArray data() const;
    // The value converted to another type: itself when it already has the type, a registered
    // coercion, or the obvious ones (to text, to integer, to flag); nothing otherwise.
    std::optional<EventDescriptor> coerceToDescriptorType(DescriptorType type) const;
    // The file location of a file URL descriptor; nothing for every other descriptor.
    std::optional<QUrl> fileURLValue() const;

    friend bool operator==(const EventDescriptor& a, const EventDescriptor& b);

    struct Node; // opaque

private:
    explicit EventDescriptor(std::shared_ptr<const Node> node);
    std::shared_ptr<const Node> m_node;
};
