/*
 * Gives each model test its own library on disk, opened through Persistence::makeContainer before
 * the test body runs. The builders insert into the container's main context and hand back plain
 * pointers to records the context holds; nothing reaches the file until a test calls save.
 */
#pragma once

// A fresh store in a temporary folder, with small builders for records.

#include "model/LibraryFolder.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/Tag.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        container = Persistence::makeContainer(dir.path());
    }

    ObjectContext& context() { return container->mainContext(); }

    ShortcutItem* item(const QString& name, const QString& identifier = QString())
    {
        return context().insert(std::make_unique<ShortcutItem>(identifier.isEmpty() ? QStringLiteral("id-") + name : identifier, name));
    }
    LibraryFolder* folder(const QString& name, LibraryFolder* parent = nullptr)
    {
        return context().insert(std::make_unique<LibraryFolder>(name, parent));
    }
    Tag* tag(const QString& name, Tag* parent = nullptr)
    {
        return context().insert(std::make_unique<Tag>(name, QStringLiteral("#8E8E93"), parent));
    }

    template <class T> static QStringList names(const QList<T*>& list)
    {
        QStringList out;
        for (const T* t : list) out.append(t->name());
        return out;
    }

    // Declared before the container so that it is destroyed after it: the store closes first, then
    // its folder is deleted.
    QTemporaryDir dir;
    std::unique_ptr<ObjectContainer> container;
};
