#pragma once

// A date relative to now in words, named where a name exists ("yesterday", "last week") and
// with wide units otherwise ("3 hours ago", "in 2 days"). The largest whole unit of the time
// between the two moments wins, so three hours are "3 hours ago" also when midnight lies
// between; months and years are calendar months in local time.

#include <QDateTime>
#include <QString>

namespace RelativeDate {
QString text(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTimeUtc());
}
