#include "integration/CallbackURL.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct Case {
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.url; }
    const char* url;
    bool accepted;
    const char* name = "";
    std::optional<const char*> output = std::nullopt;
    std::optional<const char*> error = std::nullopt;
};

std::optional<QString> text(std::optional<const char*> s)
{
    return s ? std::optional<QString>(QString::fromUtf8(*s)) : std::nullopt;
}

class CallbackURLCases : public ::testing::TestWithParam<Case> {};

TEST_P(CallbackURLCases, ParsesAsExpected)
{
    const Case& c = GetParam();
    auto callback = CallbackURL::parse(QString::fromUtf8(c.url));
    ASSERT_EQ(callback.has_value(), c.accepted) << c.url;
    if (!callback) return;
    EXPECT_EQ(callback->shortcutName, QString::fromUtf8(c.name)) << c.url;
    EXPECT_EQ(callback->output, text(c.output)) << c.url;
    EXPECT_EQ(callback->error, text(c.error)) << c.url;
}

const char* reported = "The shortcut reported an error.";

INSTANTIATE_TEST_SUITE_P(
    Urls, CallbackURLCases,
    ::testing::Values(
        Case{"pavorin://run-success?name=Morning%20Report&result=Done", true, "Morning Report", "Done"},
        Case{"pavorin://run-error?name=Backup", true, "Backup", std::nullopt, reported},
        Case{"pavorin://run-success", true, "Shortcut"},
        Case{"pavorin://run-error?errorMessage=Timed%20out", true, "Shortcut", std::nullopt, "Timed out"},
        // Encoded twice: decoded once more.
        Case{"pavorin://run-success?name=A%2520B", true, "A B"},
        // Still a lone percent sign after the first decoding: the name is not used.
        Case{"pavorin://run-success?name=100%25", true, "Shortcut"},
        // A name item without value, and with an empty value.
        Case{"pavorin://run-success?name&result", true, "Shortcut"},
        Case{"pavorin://run-success?name=&result=", true, "", ""},
        Case{"pavorin://run-error?name=X&errorMessage", true, "X", std::nullopt, reported},
        Case{"pavorin://run-error?errorMessage=", true, "Shortcut", std::nullopt, ""},
        // The first item of a name wins; a plus sign stays a plus sign; the result is decoded once.
        Case{"pavorin://run-success?name=First&name=Second&result=a+b%2520c", true, "First", "a+b%20c"},
        Case{"pavorin://run-success?name=Caf%C3%A9", true, "Caf\u00E9"},
        Case{"pavorin://run-success/extra/path?name=X#fragment", true, "X"},
        Case{"pavorin://user@run-success:80?name=X", true, "X"},
        // Not callbacks.
        Case{"Pavorin://run-success?name=X", false},
        Case{"PAVORIN://run-success", false},
        Case{"pavorin://RUN-SUCCESS?name=X", false},
        Case{"pavorin://other?name=X", false},
        Case{"pavorin:run-success?name=X", false},
        Case{"pavorin:///run-success", false},
        Case{"pavorin://run%2Dsuccess", false},
        Case{"shortcuts://run-success", false},
        Case{"run-success?name=X", false},
        Case{"", false},
        Case{"://run-success", false},
        // Broken percent-encoding, bytes that are not UTF-8, characters a URL cannot hold.
        Case{"pavorin://run-success?name=%", false},
        Case{"pavorin://run-success?name=%G1", false},
        Case{"pavorin://run-success?result=%C3%28", false},
        Case{"pavorin://run-success?result=%ED%A0%80", false},
        Case{"pavorin://run-success?name=Morning Report", false},
        Case{"pavorin://run-success?name=\xC3\xA9", false},
        Case{"pavorin://run-success?name=a\nb", false}),
    // Named after the URL itself (its position keeps names unique), so a failure says which URL.
    [](const auto& info) {
        std::string name = std::to_string(info.index) + '_';
        for (const char* c = info.param.url; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(CallbackURL, TextsFromTheUrlAreBounded)
{
    QString longText(5000, QLatin1Char('x'));
    auto callback = CallbackURL::parse(QStringLiteral("pavorin://run-error?name=%1&errorMessage=%1").arg(longText));
    ASSERT_TRUE(callback);
    EXPECT_EQ(callback->shortcutName.size(), CallbackURL::maximumTextLength + 1);
    EXPECT_TRUE(callback->shortcutName.endsWith(QChar(0x2026)));
    ASSERT_TRUE(callback->error);
    EXPECT_EQ(callback->error->size(), CallbackURL::maximumTextLength + 1);
}

TEST(CallbackURL, BoundNeverSplitsACharacter)
{
    // U+1F600 is two UTF-16 units; put its first unit exactly at the cut.
    QString filler(CallbackURL::maximumTextLength - 1, QLatin1Char('a'));
    auto callback = CallbackURL::parse(QStringLiteral("pavorin://run-success?result=%1%F0%9F%98%80tail").arg(filler));
    ASSERT_TRUE(callback && callback->output);
    EXPECT_EQ(callback->output->size(), CallbackURL::maximumTextLength);
    EXPECT_FALSE(callback->output->at(callback->output->size() - 2).isHighSurrogate());
}

TEST(CallbackURL, OverlongUrlIsIgnored)
{
    QString url = QStringLiteral("pavorin://run-success?result=") + QString(CallbackURL::maximumURLLength, QLatin1Char('y'));
    EXPECT_FALSE(CallbackURL::parse(url));
}

} // namespace
