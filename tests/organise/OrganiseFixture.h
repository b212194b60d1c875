/*
 * Gives each test its own store and short factory methods for items, folders, tags and smart
 * lists. The factories insert into the context without saving, so a test that later asks for
 * pending changes has to save first. The context owns the records; the returned pointers are only
 * for use.
 */
#pragma once

// A library in a temporary store with helpers to make its records.

#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/SmartRules.h"
#include "model/Tag.h"

#include "support/TestStore.h"

#include <QStringList>
#include <gtest/gtest.h>

class OrganiseFixture : public ::testing::Test {
protected:
    TestStore store;
    // Refers into store, which must stay declared above it because members are initialised in
    // order of declaration.
    ObjectContext& ctx = store.context();

    ShortcutItem* item(const QString& name)
    {
        // The id is built from the name, so items in one test need different names to have
        // different ids.
        auto* i = ctx.insert(std::make_unique<ShortcutItem>("id-" + name, name));
        // Counts up from 1, so library order follows creation order.
        i->setLibraryOrder(++m_order);
        return i;
    }
    LibraryFolder* folder(const QString& name, LibraryFolder* parent = nullptr, qint64 sortOrder = 0)
    {
        auto* f = ctx.insert(std::make_unique<LibraryFolder>(name, parent));
        f->setSortOrder(sortOrder);
        return f;
    }
    Tag* tag(const QString& name, Tag* parent = nullptr, qint64 sortOrder = 0)
    {
        auto* t = ctx.insert(std::make_unique<Tag>(name, "#24BAF7", parent));
        t->setSortOrder(sortOrder);
        return t;
    }
    SmartList* smartList(const QString& name, const SmartRuleSet& rules = SmartRuleSet(), qint64 sortOrder = 0)
    {
        auto* s = ctx.insert(std::make_unique<SmartList>(name, rules));
        s->setSortOrder(sortOrder);
        return s;
    }

    // f0 holding f1 holding f2 ..., `length` levels; over 65 is deeper than path() looks.
    QList<LibraryFolder*> folderChain(int length)
    {
        QList<LibraryFolder*> out;
        for (int i = 0; i < length; ++i)
            out.append(folder(QStringLiteral("f%1").arg(i), out.isEmpty() ? nullptr : out.last()));
        return out;
    }
    // The tag counterpart of folderChain(), outermost tag first.
    QList<Tag*> tagChain(int length)
    {
        QList<Tag*> out;
        for (int i = 0; i < length; ++i)
            out.append(tag(QStringLiteral("t%1").arg(i), out.isEmpty() ? nullptr : out.last()));
        return out;
    }

private:
    qint64 m_order = 0;
};
