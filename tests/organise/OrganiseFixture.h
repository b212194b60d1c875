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
    ObjectContext& ctx = store.context();

    ShortcutItem* item(const QString& name)
    {
        auto* i = ctx.insert(std::make_unique<ShortcutItem>("id-" + name, name));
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

private:
    qint64 m_order = 0;
};
