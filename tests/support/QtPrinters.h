#pragma once
// Teaches GoogleTest to print Qt's text types as text, so a failed comparison of two strings
// shows the strings instead of their bytes. Every test program includes this first (see
// tests/CMakeLists.txt), so the printers are found wherever a value is printed.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(QStringView text, std::ostream* os)
{
    PrintTo(text.toString(), os);
}

// Bytes are shown as text with anything unprintable escaped, so binary data stays readable.
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    *os << "b\"";
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '"' || u == '\\')
            *os << '\\' << c;
        else if (u >= 0x20 && u < 0x7F)
            *os << c;
        else
            *os << "\\x" << hex[u >> 4] << hex[u & 0xF];
    }
    *os << '"';
}

inline void PrintTo(const QUrl& url, std::ostream* os)
{
    *os << url.toString().toStdString();
}

inline void PrintTo(const QDateTime& time, std::ostream* os)
{
    *os << (time.isValid() ? time.toString(Qt::ISODateWithMs).toStdString() : std::string("(invalid date)"));
}

inline void PrintTo(const QDate& date, std::ostream* os)
{
    *os << (date.isValid() ? date.toString(Qt::ISODate).toStdString() : std::string("(invalid date)"));
}
