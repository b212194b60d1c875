/*
 * Builds a fresh application for each test from members the fixture owns, and collects update
 * check results in a list that tests can inspect.
 */
#pragma once

// One application of library windows over a temporary store, temporary defaults and fake services.

#include "app/AppUpdater.h"
#include "app/LibraryApplication.h"
#include "app/LibraryNavigation.h"

#include "FakeLibraryServices.h"
#include "TestDefaults.h"
#include "support/TestStore.h"

#include <gtest/gtest.h>

#include <memory>

class AppFixture : public ::testing::Test {
protected:
    TestDefaults defaults;
    TestStore store;
    FakeLibraryServices services;
    QList<Updater::CheckResult> updateResults;
    std::unique_ptr<LibraryNavigation> navigation = std::make_unique<LibraryNavigation>(*defaults);
    std::unique_ptr<AppUpdater> updater = makeUpdater();
    // Members are built in declaration order and destroyed in reverse, so this one, which is
    // handed the others, must stay below them.
    std::unique_ptr<LibraryApplication> app = std::make_unique<LibraryApplication>(
        LibraryApplication::Shared{store.context(), *defaults, *navigation, services, *updater});

    std::unique_ptr<AppUpdater> makeUpdater()
    {
        Updater::Options o;
        o.settingsPath = defaults.path("Updater.ini");
        o.present = [this](const Updater::CheckResult& r) { updateResults << r; };
        return std::make_unique<AppUpdater>(o);
    }

    ShortcutItem* addItem(const QString& name)
    {
        // The identifier follows from the name ("Sum" gives "id-Sum"), so equal names share one.
        // The context owns the returned item.
        return store.context().insert(std::make_unique<ShortcutItem>("id-" + name, name));
    }
};
