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

// Whole calendar months from `from` to the later `to`, in local time.
int wholeMonths(const QDateTime& from, const QDateTime& to)
{
    const QDateTime start = from.toLocalTime();
    const QDate end = to.toLocalTime().date();
    int months = (end.year() - start.date().year()) * 12 + (end.month() - start.date().month());
    while (months > 0 && start.addMonths(months) > to)
        --months;
    return months;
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
    if (s < 86400)
        return counted(s / 3600, "hour", past);
    const int months = past ? wholeMonths(date, now) : wholeMonths(now, date);
    if (months >= 24)
        return counted(months / 12, "year", past);
    if (months >= 12)
        return past ? QStringLiteral("last year") : QStringLiteral("next year");
    if (months >= 2)
        return counted(months, "month", past);
    if (months == 1)
        return past ? QStringLiteral("last month") : QStringLiteral("next month");
    const qint64 days = s / 86400;
    if (days >= 14)
        return counted(days / 7, "week", past);
    if (days >= 7)
        return past ? QStringLiteral("last week") : QStringLiteral("next week");
    if (days >= 2)
        return counted(days, "day", past);
    return past ? QStringLiteral("yesterday") : QStringLiteral("tomorrow");
}

} // namespace RelativeDate
