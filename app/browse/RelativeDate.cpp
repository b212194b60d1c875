#include "app/browse/RelativeDate.h"

#include <cmath>

namespace RelativeDate {

namespace {
QString counted(qint64 n, const char* unit, bool past)
{
    const QString u = QString::fromLatin1(unit) + (n == 1 ? QString() : QStringLiteral("s"));
    const QString amount = QString::number(n) + QLatin1Char(' ') + u;
    return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}
} // namespace

QString text(const QDateTime& date, const QDateTime& now)
{
    const qint64 seconds = date.secsTo(now);
    const bool past = seconds >= 0;
    const qint64 s = std::llabs(seconds);
    if (s < 60)
        return QStringLiteral("now");
    if (s < 3600)
        return counted(s / 60, "minute", past);
    // From here on, count calendar days in local time, as people say it.
    const qint64 days = std::llabs(date.toLocalTime().date().daysTo(now.toLocalTime().date()));
    if (s < 86400 && days == 0)
        return counted(s / 3600, "hour", past);
    if (days <= 1)
        return past ? QStringLiteral("yesterday") : QStringLiteral("tomorrow");
    if (days < 7)
        return counted(days, "day", past);
    if (days < 14)
        return past ? QStringLiteral("last week") : QStringLiteral("next week");
    if (days < 31)
        return counted(days / 7, "week", past);
    if (days < 61)
        return past ? QStringLiteral("last month") : QStringLiteral("next month");
    if (days < 365)
        return counted(days / 30, "month", past);
    if (days < 730)
        return past ? QStringLiteral("last year") : QStringLiteral("next year");
    return counted(days / 365, "year", past);
}

} // namespace RelativeDate
