#pragma once

// A date relative to now in words, named where a name exists ("yesterday", "last week") and
// with wide units otherwise ("3 hours ago", "in 2 days").

#include <QDateTime>
#include <QString>

namespace RelativeDate {
QString text(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTimeUtc());
}
