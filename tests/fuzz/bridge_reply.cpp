// Builds an arbitrary reply descriptor tree from the input bytes and hands it to every reply
// parser of the Shortcuts Events bridge: none may crash, and what they give must be sane.
// The same bytes are also read as a stand-in library file, which must parse or be refused.

#include "integration/ShortcutsEventsBridge.h"
#include "platform/shortcutsapp/StandInLibrary.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Hands out the input piece by piece without running past its end. It borrows the buffer, which
// must outlive it.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool atEnd() const { return m_p == m_end; }
    // Gives 0 once the input is used up, which decode() turns into a null descriptor, so decoding
    // comes to an end.
    uint8_t byte() { return atEnd() ? 0 : *m_p++; }
    QByteArray bytes(size_t n)
    {
        // Cuts the request to what is left: asking for 8 with 3 remaining gives 3 bytes.
        n = std::min<size_t>(n, size_t(m_end - m_p));
        QByteArray out(reinterpret_cast<const char*>(m_p), qsizetype(n));
        m_p += n;
        return out;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

// Types a data descriptor or coercion may claim. The payload is chosen separately, so a type can
// come with content of the wrong length or form.
constexpr DescriptorType dataTypes[] = {DescriptorTypes::rgbColor, DescriptorTypes::png, DescriptorTypes::tiff,
                                        DescriptorTypes::rawData, DescriptorTypes::object, fourCharCode("list"),
                                        fourCharCode("null"), fourCharCode("????")};

EventDescriptor decode(Reader& in, int depth)
{
    // The first byte picks the kind: 13 % 10 is 3, an int32. Lists own two of the ten values, so
    // nesting is more frequent.
    switch (in.byte() % 10) {
    case 0:
        return EventDescriptor::null();
    case 1:
        return EventDescriptor::text(QString::fromUtf8(in.bytes(in.byte() % 24)));
    case 2:
        return EventDescriptor::boolean(in.byte() & 1);
    case 3: {
        // Padded with zeros to the full four bytes, so the copy below stays in bounds when the
        // input runs short.
        const QByteArray b = in.bytes(4).leftJustified(4, '\0');
        qint32 v;
        memcpy(&v, b.constData(), 4);
        return EventDescriptor::int32(v);
    }
    case 4: {
        const QByteArray b = in.bytes(8).leftJustified(8, '\0');
        double v;
        // Any bit pattern may result, including NaN and infinities.
        memcpy(&v, b.constData(), 8);
        return EventDescriptor::real(v);
    }
    case 5:
    case 6: {
        QList<EventDescriptor> items;
        // At depth 6 the list stays empty, which bounds the recursion; above that it holds up to
        // 11 items.
        const int count = depth < 6 ? in.byte() % 12 : 0;
        for (int i = 0; i < count && !in.atEnd(); ++i)
            items.append(decode(in, depth + 1));
        return EventDescriptor::list(items);
    }
    case 7:
        return EventDescriptor::fileURL(QUrl(QString::fromUtf8(in.bytes(in.byte() % 24))));
    case 8: {
        const DescriptorType type = dataTypes[in.byte() % std::size(dataTypes)];
        return EventDescriptor::data(type, in.bytes(in.byte() % 16));
    }
    default: {
        const DescriptorType type = dataTypes[in.byte() % std::size(dataTypes)];
        const EventDescriptor base = EventDescriptor::data(DescriptorTypes::object, {});
        // Nests a further descriptor as the coerced form, under the same depth limit as lists.
        return base.withCoercion(type, depth < 6 ? decode(in, depth + 1) : EventDescriptor::null());
    }
    }
}

void check(bool ok)
{
    // abort() also works in builds where assert() is compiled out, and the fuzzer reports it as a
    // crash.
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    const EventDescriptor reply = decode(in, 0);

    const auto library = ShortcutsEventsBridge::parseLibrary(reply);
    if (library.ok()) {
        // An accepted reply has exactly eight items. The first is the list of names, and there may
        // be no more shortcuts than names.
        check(reply.numberOfItems() == 8);
        const int names = reply.descriptorAtIndex(1)->numberOfItems();
        check(library.value().size() <= names);
        for (const ShortcutSnapshot& s : library.value()) {
            check(s.colorHex.isEmpty() || (s.colorHex.size() == 7 && s.colorHex.startsWith(QLatin1Char('#'))));
            // These fields are not filled from such a reply and must stay unset.
            check(!s.createdAt && !s.modifiedAt && !s.iconImageData && !s.processedIcon && !s.libraryOrder);
        }
    } else {
        check(library.error() == BridgeError::unexpectedReply());
    }

    const QString hex = ShortcutsEventsBridge::colorHex(reply);
    check(hex.isEmpty() || hex.size() == 7);
    const auto icon = ShortcutsEventsBridge::iconDataFromReply(reply);
    // An icon without data has to be reported as absent, not as an empty array.
    check(!icon || !icon->isEmpty());
    (void)ShortcutsEventsBridge::outputText(reply);

    // The same bytes as a library file of the stand-in.
    QString reason;
    // fromRawData() does not copy, so the array is valid only while the fuzzer's buffer is.
    const auto standIn = StandInLibrary::parse(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)),
                                               QStringLiteral("/nonexistent"), &reason);
    // A refusal must come with a reason.
    check(standIn.has_value() || !reason.isEmpty());
    return 0;
}
