/*
 * Holds typed values as immutable nodes behind shared pointers, so copying a descriptor copies a
 * pointer. The value factories put a type code and one variant alternative into a node; the value
 * readers test which alternative is there, not the type code, and give a neutral answer when none
 * fits. Further readings are added by withCoercion, which builds a new node. A coercion tries the
 * descriptor's own type, then the registered results, then a few built-in conversions of simple
 * values.
 */
#include "platform/EventDescriptor.h"

#include <QtEndian>

#include <cmath>
#include <limits>
#include <map>
#include <variant>

// The type code and the variant are set separately: data() can pair any code with bytes, so code
// that needs the value must test the alternative. A default node, type null with an empty variant,
// is the null descriptor.
struct EventDescriptor::Node {
    DescriptorType type = DescriptorTypes::null;
    // Texts, flags, integers, reals, lists and file locations keep their value; everything
    // else is bytes.
    std::variant<std::monostate, QString, bool, qint32, double, QList<EventDescriptor>, QUrl, QByteArray> value;
    std::map<DescriptorType, EventDescriptor> coercions;
};

// Takes the bytes from the top down, so 0x6C697374 gives "list"; a byte outside printable ASCII
// becomes a question mark, which keeps the name four characters long.
QString descriptorTypeName(DescriptorType type)
{
    QString name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((type >> shift) & 0xFF);
        name += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar(u'?');
    }
    return name;
}

EventDescriptor::EventDescriptor()
    : EventDescriptor(null())
{
}

EventDescriptor::EventDescriptor(std::shared_ptr<const Node> node)
    : m_node(std::move(node))
{
}

EventDescriptor EventDescriptor::null()
{
    // One node, made on first use, serves each call, so two results compare equal by pointer
    // alone.
    static const auto node = std::make_shared<const Node>();
    return EventDescriptor(node);
}

namespace {
template <class V>
std::shared_ptr<EventDescriptor::Node> makeNode(DescriptorType type, V&& value)
{
    auto node = std::make_shared<EventDescriptor::Node>();
    node->type = type;
    node->value = std::forward<V>(value);
    return node;
}
} // namespace

EventDescriptor EventDescriptor::text(const QString& text)
{
    return EventDescriptor(makeNode(DescriptorTypes::text, text));
}

EventDescriptor EventDescriptor::boolean(bool value)
{
    return EventDescriptor(makeNode(DescriptorTypes::boolean, value));
}

EventDescriptor EventDescriptor::int32(qint32 value)
{
    return EventDescriptor(makeNode(DescriptorTypes::int32, value));
}

EventDescriptor EventDescriptor::real(double value)
{
    return EventDescriptor(makeNode(DescriptorTypes::real, value));
}

EventDescriptor EventDescriptor::list(QList<EventDescriptor> items)
{
    return EventDescriptor(makeNode(DescriptorTypes::list, std::move(items)));
}

EventDescriptor EventDescriptor::fileURL(const QUrl& url)
{
    return EventDescriptor(makeNode(DescriptorTypes::fileURL, url));
}

EventDescriptor EventDescriptor::data(DescriptorType type, const QByteArray& bytes)
{
    return EventDescriptor(makeNode(type, bytes));
}

EventDescriptor EventDescriptor::rgbColor(quint16 red, quint16 green, quint16 blue)
{
    // The byte order is fixed whatever the machine: red 0x1234 is stored as 12 then 34 in the
    // first two bytes.
    QByteArray bytes(6, '\0');
    qToBigEndian(red, bytes.data());
    qToBigEndian(green, bytes.data() + 2);
    qToBigEndian(blue, bytes.data() + 4);
    return data(DescriptorTypes::rgbColor, bytes);
}

EventDescriptor EventDescriptor::withCoercion(DescriptorType type, const EventDescriptor& result) const
{
    // The node is copied, with the coercions it already has, because other descriptors may share
    // it; registering the same type again replaces the earlier result in the copy.
    auto node = std::make_shared<Node>(*m_node);
    node->coercions[type] = result;
    return EventDescriptor(std::move(node));
}

DescriptorType EventDescriptor::descriptorType() const
{
    return m_node->type;
}

int EventDescriptor::numberOfItems() const
{
    if (const auto* items = std::get_if<QList<EventDescriptor>>(&m_node->value))
        return int(items->size());
    return 0;
}

std::optional<EventDescriptor> EventDescriptor::descriptorAtIndex(int index) const
{
    const auto* items = std::get_if<QList<EventDescriptor>>(&m_node->value);
    if (!items || index < 1 || index > items->size())
        return std::nullopt;
    return (*items)[index - 1];
}

std::optional<QString> EventDescriptor::stringValue() const
{
    const auto& v = m_node->value;
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    if (const auto* i = std::get_if<qint32>(&v))
        return QString::number(*i);
    // 17 significant digits are enough to read the same double back; 0.1 comes out as
    // 0.10000000000000001.
    if (const auto* d = std::get_if<double>(&v))
        return QString::number(*d, 'g', 17);
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    // For a value with no text of its own, such as an object, a registered text coercion answers.
    // Its type is checked because a descriptor of another type can be registered under the text
    // code.
    auto it = m_node->coercions.find(DescriptorTypes::text);
    if (it != m_node->coercions.end() && it->second.descriptorType() == DescriptorTypes::text)
        return it->second.stringValue();
    return std::nullopt;
}

bool EventDescriptor::booleanValue() const
{
    const auto& v = m_node->value;
    if (const auto* b = std::get_if<bool>(&v))
        return *b;
    if (const auto* i = std::get_if<qint32>(&v))
        return *i != 0;
    if (const auto* d = std::get_if<double>(&v))
        return *d != 0;
    if (const auto* s = std::get_if<QString>(&v))
        return s->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return false;
}

qint32 EventDescriptor::int32Value() const
{
    const auto& v = m_node->value;
    if (const auto* i = std::get_if<qint32>(&v))
        return *i;
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    if (const auto* d = std::get_if<double>(&v)) {
        // Converting a double outside the target's range is undefined in C++, so the range is
        // tested first; NaN and infinities give 0. In range the fraction is dropped: 2.9 gives 2
        // and -2.9 gives -2.
        if (std::isfinite(*d) && *d >= double(std::numeric_limits<qint32>::min())
            && *d <= double(std::numeric_limits<qint32>::max()))
            return qint32(*d);
        return 0;
    }
    if (const auto* s = std::get_if<QString>(&v)) {
        bool ok = false;
        // " 42 " gives 42, while "4.5" or a number too big for 32 bits fails and gives 0.
        const int n = s->trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    return 0;
}

QByteArray EventDescriptor::data() const
{
    const auto& v = m_node->value;
    if (const auto* bytes = std::get_if<QByteArray>(&v))
        return *bytes;
    if (const auto* s = std::get_if<QString>(&v))
        return QByteArray(reinterpret_cast<const char*>(s->utf16()), s->size() * 2);
    if (const auto* i = std::get_if<qint32>(&v))
        return QByteArray(reinterpret_cast<const char*>(i), sizeof(*i));
    if (const auto* d = std::get_if<double>(&v))
        return QByteArray(reinterpret_cast<const char*>(d), sizeof(*d));
    if (const auto* b = std::get_if<bool>(&v))
        return QByteArray(1, *b ? '\1' : '\0');
    if (const auto* url = std::get_if<QUrl>(&v))
        return url->toEncoded();
    return {};
}

std::optional<EventDescriptor> EventDescriptor::coerceToDescriptorType(DescriptorType type) const
{
    if (type == m_node->type)
        return *this;
    // A registered result comes before the built-in conversions: an integer 5 registered with the
    // text "five" coerces to "five", though stringValue() still gives "5".
    auto it = m_node->coercions.find(type);
    if (it != m_node->coercions.end())
        return it->second;
    const auto& v = m_node->value;
    const bool scalar = std::holds_alternative<QString>(v) || std::holds_alternative<qint32>(v)
        || std::holds_alternative<double>(v) || std::holds_alternative<bool>(v);
    if (!scalar)
        return std::nullopt;
    // Each of the four simple kinds has a string value, so the optional is never empty here.
    if (type == DescriptorTypes::text)
        return text(*stringValue());
    if (type == DescriptorTypes::int32)
        return int32(int32Value());
    if (type == DescriptorTypes::boolean)
        return boolean(booleanValue());
    return std::nullopt;
}

std::optional<QUrl> EventDescriptor::fileURLValue() const
{
    if (const auto* url = std::get_if<QUrl>(&m_node->value))
        return *url;
    return std::nullopt;
}

bool operator==(const EventDescriptor& a, const EventDescriptor& b)
{
    // Shared nodes need no deep comparison; otherwise nested items and coercions are compared too.
    if (a.m_node == b.m_node)
        return true;
    return a.m_node->type == b.m_node->type && a.m_node->value == b.m_node->value
        && a.m_node->coercions == b.m_node->coercions;
}
