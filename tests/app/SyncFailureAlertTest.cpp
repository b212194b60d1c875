/*
 * Checks that the sync failure alert is shown exactly while the services hold an error, and that
 * dismissing it clears that error. The alert is driven through the services and through its own
 * methods, while a spy counts the changes announced.
 */
#include "app/SyncFailureAlert.h"

#include "FakeLibraryServices.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(SyncFailureAlert, PresentedWhileAMessageIsHeldAndDismissalClearsIt)
{
    FakeLibraryServices services;
    SyncFailureAlert alert(services);
    QSignalSpy changed(&services, &LibraryServices::lastErrorChanged);
    EXPECT_FALSE(alert.isPresented());
    EXPECT_EQ(alert.message(), "");

    services.setLastError(QString("")); // an empty message still counts
    EXPECT_TRUE(alert.isPresented());
    services.setLastError(QString("Shortcuts Events did not answer."));
    EXPECT_EQ(alert.message(), "Shortcuts Events did not answer.");

    alert.setPresented(true); // a request to present changes nothing
    EXPECT_TRUE(alert.isPresented());
    alert.acknowledge();
    EXPECT_FALSE(alert.isPresented());
    // Three changes: the empty message, the second message and the acknowledgement. The request to
    // present added none.
    EXPECT_EQ(changed.count(), 3);
    alert.setPresented(false); // already clear: silent
    EXPECT_EQ(changed.count(), 3);

    services.setLastError(QString("Again"));
    EXPECT_TRUE(alert.isPresented());
    alert.setPresented(false);
    EXPECT_FALSE(services.lastError().has_value());
}
