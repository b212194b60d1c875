/*
 * Turns the text of a callback URL into a Callback, or into nothing when any part of it breaks the
 * rules. parse checks every character first, then cuts the text at its raw delimiters, and only
 * then decodes the query's names and values, so an escaped delimiter stays part of the text it
 * stands in. The helpers pass views into the caller's text and copy only what they decode. Nothing
 * here keeps state between calls.
 */
#include "integration/CallbackURL.h"

#include "platform/AsciiText.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QStringDecoder>

namespace CallbackURL {

QString defaultErrorMessage()
{
    return QCoreApplication::translate("CallbackURL", "The shortcut reported an error.");
}

namespace {


// The characters a URL may hold as they are (unreserved, reserved and the percent sign).
bool isURLCharacter(QChar c)
{
    if (isAsciiLetter(c) || isAsciiDigit(c)) return true;
    // The array ends with a zero unit; the test for it in the loop keeps a null character from
    // matching.
    static constexpr char16_t allowed[] = u"-._~:/?#[]@!$&'()*+,;=%";
    for (char16_t a : allowed)
        if (a && c == QChar(a)) return true;
    return false;
}

bool isValidScheme(QStringView s)
{
    if (s.isEmpty() || !isAsciiLetter(s.front())) return false;
    for (QChar c : s)
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.') return false;
    return true;
}

// A cut text holds up to maximumTextLength units plus the ellipsis, so 2001 at most.
QString bounded(QString text)
{
    if (text.size() <= maximumTextLength) return text;
    qsizetype cut = maximumTextLength;
    if (text.at(cut - 1).isHighSurrogate()) --cut; // never split a character in two
    text.truncate(cut);
    text.append(QChar(0x2026));
    return text;
}

struct QueryItem {
    QString name;
    std::optional<QString> value; // absent for "name" without "="
};

// The items of a query, decoded once; none when an item does not decode.
std::optional<QList<QueryItem>> queryItems(QStringView query)
{
    QList<QueryItem> items;
    // Splitting comes before decoding: "a=1%262" is one item with the value "1&2". Only the first
    // "=" separates, so "a=b=c" gives "b=c", and a plus sign stays a plus sign.
    for (QStringView piece : query.split(u'&')) {
        QueryItem item;
        qsizetype equals = piece.indexOf(u'=');
        auto name = removingPercentEncoding(equals < 0 ? piece : piece.left(equals));
        if (!name) return std::nullopt;
        item.name = *name;
        if (equals >= 0) {
            auto value = removingPercentEncoding(piece.mid(equals + 1));
            if (!value) return std::nullopt;
            item.value = *value;
        }
        items.append(std::move(item));
    }
    return items;
}

// The first of several items with the same name counts, even when it has no value. The pointer
// leads into the list and lasts only as long as that does.
const QueryItem* firstItem(const QList<QueryItem>& items, const QString& name)
{
    for (const QueryItem& item : items)
        if (item.name == name) return &item;
    return nullptr;
}

// The host of a hierarchical part "//authority/path": the authority without user and port.
std::optional<QStringView> hostOf(QStringView hierarchicalPart)
{
    if (!hierarchicalPart.startsWith(u"//")) return std::nullopt;
    QStringView authority = hierarchicalPart.mid(2);
    qsizetype slash = authority.indexOf(u'/');
    if (slash >= 0) authority = authority.left(slash);
    qsizetype at = authority.lastIndexOf(u'@');
    QStringView host = at >= 0 ? authority.mid(at + 1) : authority;
    // The port's colon is looked for after a closing bracket, since a bracketed address has colons
    // of its own: "[::1]:80" gives "[::1]", and "user@run-success:80" gives "run-success".
    qsizetype bracket = host.lastIndexOf(u']');
    qsizetype colon = host.indexOf(u':', bracket < 0 ? 0 : bracket);
    if (colon >= 0) host = host.left(colon);
    if (host.isEmpty()) return std::nullopt;
    return host;
}

} // namespace

std::optional<QString> removingPercentEncoding(QStringView text)
{
    if (!text.contains(u'%')) return text.toString();
    // Escapes are ASCII, so they can be undone on the UTF-8 form; the result must be UTF-8 again.
    const QByteArray encoded = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        char c = encoded.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        if (i + 2 >= encoded.size()) return std::nullopt;
        int high = asciiHexValue(QChar::fromLatin1(encoded.at(i + 1))), low = asciiHexValue(QChar::fromLatin1(encoded.at(i + 2)));
        if (high < 0 || low < 0) return std::nullopt;
        // "%C3%A9" becomes the two bytes C3 and A9, which only together decode to one character.
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decode(bytes);
    if (decode.hasError()) return std::nullopt;
    return result;
}

std::optional<Callback> parse(QStringView url)
{
    if (url.size() > maximumURLLength) return std::nullopt;
    for (qsizetype i = 0; i < url.size(); ++i) {
        if (!isURLCharacter(url.at(i))) return std::nullopt;
        if (url.at(i) == u'%' && (i + 2 >= url.size() || asciiHexValue(url.at(i + 1)) < 0 || asciiHexValue(url.at(i + 2)) < 0))
            return std::nullopt;
    }

    qsizetype colon = url.indexOf(u':');
    if (colon < 0 || !isValidScheme(url.left(colon)) || url.left(colon) != scheme) return std::nullopt;
    QStringView rest = url.mid(colon + 1);
    // The fragment goes first, so a question mark inside it does not start a query.
    qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) rest = rest.left(hash);
    qsizetype question = rest.indexOf(u'?');
    QStringView hierarchicalPart = question >= 0 ? rest.left(question) : rest;
    std::optional<QList<QueryItem>> items;
    if (question >= 0) {
        items = queryItems(rest.mid(question + 1));
        if (!items) return std::nullopt;
    }
    const QList<QueryItem> none;
    const QList<QueryItem>& query = items ? *items : none;

    Callback callback;
    callback.shortcutName = defaultShortcutName;
    if (const QueryItem* name = firstItem(query, QStringLiteral("name")); name && name->value) {
        // Senders sometimes encode the name twice; a name that does not decode again is not used.
        callback.shortcutName = bounded(removingPercentEncoding(*name->value).value_or(defaultShortcutName));
    }

    std::optional<QStringView> host = hostOf(hierarchicalPart);
    if (!host) return std::nullopt;
    if (*host == successHost) {
        // "result=" gives an empty output, while "result" alone or no such item leaves the output
        // absent.
        if (const QueryItem* result = firstItem(query, QStringLiteral("result")); result && result->value)
            callback.output = bounded(*result->value);
        return callback;
    }
    if (*host == errorHost) {
        const QueryItem* message = firstItem(query, QStringLiteral("errorMessage"));
        // An empty "errorMessage=" is kept as an empty error; the default stands in only when
        // there is no value.
        callback.error = message && message->value ? bounded(*message->value) : defaultErrorMessage();
        return callback;
    }
    return std::nullopt;
}

} // namespace CallbackURL
