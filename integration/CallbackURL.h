#pragma once

// Reading the callback URLs other programs send to Pavorin's own scheme, "pavorin", when a run
// of a shortcut ends: pavorin://run-success?name=…&result=… and pavorin://run-error?name=…&errorMessage=….
//
// The URL is read from its text as it arrived, without a URL class: the scheme and the host are
// compared exactly (case counts), and a query item "name" (no value) stays different from
// "name=" (empty value). A URL with characters a URL cannot hold, broken percent-encoding or
// percent-encoded bytes that are not UTF-8 is not a callback.

#include "platform/SingleInstance.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace CallbackURL {

inline const QString scheme = QStringLiteral("pavorin");
inline const QString successHost = QStringLiteral("run-success");
inline const QString errorHost = QStringLiteral("run-error");
inline const QString defaultShortcutName = QStringLiteral("Shortcut");
// The error of a callback that gives none.
QString defaultErrorMessage();

// Longer URLs are not read at all. The same bound as a message between two starts, so a URL
// that reaches a later start reaches the running one.
inline constexpr qsizetype maximumURLLength = SingleInstance::maximumMessageBytes;
// Texts taken from a URL are cut to this many UTF-16 units, and an ellipsis marks the cut.
inline constexpr qsizetype maximumTextLength = 2000;

struct Callback {
    QString shortcutName;
    std::optional<QString> output; // run-success only
    std::optional<QString> error;  // run-error only; always present there
};

// The callback a URL reports, or none when the URL is to be ignored.
std::optional<Callback> parse(QStringView url);

// Percent-decoding of one text: every "%" must start two hexadecimal digits and the bytes must
// be UTF-8; none otherwise.
std::optional<QString> removingPercentEncoding(QStringView text);

} // namespace CallbackURL
