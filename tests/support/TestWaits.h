#pragma once
// Qt Test's waiting checks report a failure to Qt Test's own log, which a GoogleTest program
// never starts: a wait that ran out returned from the test without a word and the test passed.
// These keep the names and the waiting, and fail the GoogleTest test instead. Every test program
// includes this first (see tests/CMakeLists.txt), after Qt Test's own definitions.

#include <QTest>
#include <gtest/gtest.h>

#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                    \
    do {                                                                                           \
        if (!QTest::qWaitFor([&]() { return bool(expr); }, timeout)) {                             \
            ADD_FAILURE() << "Still false after " << (timeout) << " ms: " #expr;                  \
            return;                                                                                \
        }                                                                                          \
    } while (false)

#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                       \
    do {                                                                                           \
        (void)QTest::qWaitFor([&]() { return (actual) == (expected); }, timeout);                  \
        ASSERT_EQ(actual, expected) << "after waiting " << (timeout) << " ms";                     \
    } while (false)

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)
#undef QTRY_COMPARE
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
