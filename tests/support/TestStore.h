#pragma once

// A store of the library in a temporary folder, for tests.

#include "model/Persistence.h"

#include <QTemporaryDir>

#include <memory>

class TestStore {
public:
    TestStore() { reopen(); }

    ObjectContext& context() { return m_container->mainContext(); }
    QString directory() const { return m_dir.path(); }
    // Closes the store and opens it again from disk, as a second launch would.
    ObjectContext& reopen()
    {
        m_container.reset();
        m_container = Persistence::makeContainer(m_dir.path());
        return context();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ObjectContainer> m_container;
};
