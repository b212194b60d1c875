/*
 * Turns the distance between two moments into one phrase by testing ranges in a fixed order. Below
 * a day, elapsed seconds decide; from a day on, whole calendar months are tried first, and only a
 * distance of less than one month falls through to weeks and days. Each test relies on the earlier
 * ones having returned, so their order matters.
 */
#include "app/browse/RelativeDate.h"

#include <QCoreApplication>

#include <cmath>

namespace RelativeDate {

namespace {
// The texts translate in the context "RelativeDate".
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(RelativeDate)
};

// A counted unit's four texts: past and future, one and more than one.
struct Unit {
    const char* pastOne;
    const char* pastMany;
    const char* futureOne;
    const char* futureMany;
};
// The macro only marks the texts for extraction; the lookup happens in counted, under the same
// context name.
constexpr Unit minute{QT_TRANSLATE_NOOP("RelativeDate", "%1 minute ago"), QT_TRANSLATE_NOOP("RelativeDate", "%1 minutes ago"),
                      QT_TRANSLATE_NOOP("RelativeDate", "in %1 minute"), QT_TRANSLATE_NOOP("RelativeDate", "in %1 minutes")};
constexpr Unit hour{QT_TRANSLATE_NOOP("RelativeDate", "%1 hour ago"), QT_TRANSLATE_NOOP("RelativeDate", "%1 hours ago"),
                    QT_TRANSLATE_NOOP("RelativeDate", "in %1 hour"), QT_TRANSLATE_NOOP("RelativeDate", "in %1 hours")};
constexpr Unit day{QT_TRANSLATE_NOOP("RelativeDate", "%1 day ago"), QT_TRANSLATE_NOOP("RelativeDate", "%1 days ago"),
                   QT_TRANSLATE_NOOP("RelativeDate", "in %1 day"), QT_TRANSLATE_NOOP("RelativeDate", "in %1 days")};
constexpr Unit week{QT_TRANSLATE_NOOP("RelativeDate", "%1 week ago"), QT_TRANSLATE_NOOP("RelativeDate", "%1 weeks ago"),
                    QT_TRANSLATE_NOOP("RelativeDate", "in %1 week"), QT_TRANSLATE_NOOP("RelativeDate", "in %1 weeks")};
constexpr Unit month{QT_TRANSLATE_NOOP("RelativeDate", "%1 month ago"), QT_TRANSLATE_NOOP("RelativeDate", "%1 months ago"),
                     QT_TRANSLATE_NOOP("RelativeDate", "in %1 month"), QT_TRANSLATE_NOOP("RelativeDate", "in %1 months")};
constexpr Unit year{QT_TRANSLATE_NOOP("RelativeDate", "%1 year ago"), QT_TRANSLATE_NOOP("RelativeDate", "%1 years ago"),
                    QT_TRANSLATE_NOOP("RelativeDate", "in %1 year"), QT_TRANSLATE_NOOP("RelativeDate", "in %1 years")};

QString counted(qint64 n, const Unit& unit, bool past)
{
    const char* form = past ? (n == 1 ? unit.pastOne : unit.pastMany) : (n == 1 ? unit.futureOne : unit.futureMany);
    return Texts::tr(form).arg(n);
}

// Whole calendar months from `from` to the later `to`, in local time.
int wholeMonths(const QDateTime& from, const QDateTime& to)
{
    const QDateTime start = from.toLocalTime();
    const QDate end = to.toLocalTime().date();
    // Year and month numbers alone can count a month too many, so the loop steps back until the
    // start moved by that many months is no later than the end. From 31 January to 1 March gives
    // 2, but 31 March is too late, so the result is 1.
    int months = (end.year() - start.date().year()) * 12 + (end.month() - start.date().month());
    while (months > 0 && start.addMonths(months) > to)
        --months;
    return months;
}
} // namespace

QString text(const QDateTime& date, const QDateTime& now)
{
    // Positive when the date lies before now.
    const qint64 seconds = date.secsTo(now);
    const bool past = seconds >= 0;
    // The divisions below drop the remainder: 7199 seconds are "1 hour ago".
    const qint64 s = std::llabs(seconds);
    if (s < 60)
        return Texts::tr("now");
    if (s < 3600)
        return counted(s / 60, minute, past);
    if (s < 86400)
        return counted(s / 3600, hour, past);
    // The earlier moment must come first, since a negative difference is returned uncorrected.
    const int months = past ? wholeMonths(date, now) : wholeMonths(now, date);
    // 30 months become "2 years ago", while 12 to 23 get the named form.
    if (months >= 24)
        return counted(months / 12, year, past);
    if (months >= 12)
        return past ? Texts::tr("last year") : Texts::tr("next year");
    if (months >= 2)
        return counted(months, month, past);
    if (months == 1)
        return past ? Texts::tr("last month") : Texts::tr("next month");
    // Less than a calendar month is left here: 20 days give "2 weeks ago", but 28 days from 1
    // February to 1 March have already returned as "last month".
    const qint64 days = s / 86400;
    if (days >= 14)
        return counted(days / 7, week, past);
    if (days >= 7)
        return past ? Texts::tr("last week") : Texts::tr("next week");
    if (days >= 2)
        return counted(days, day, past);
    // Only one whole day remains, so 47 hours ago is still "yesterday".
    return past ? Texts::tr("yesterday") : Texts::tr("tomorrow");
}

} // namespace RelativeDate
