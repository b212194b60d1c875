#pragma once

// User defaults on a temporary file.

#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <memory>

class TestDefaults {
public:
    TestDefaults() : m_defaults(m_dir.filePath(QStringLiteral("Preferences.ini"))) {}
    UserDefaults& operator*() { return m_defaults; }
    UserDefaults* operator->() { return &m_defaults; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The same file read again, as the next launch would.
    std::unique_ptr<UserDefaults> reread()
    {
        m_defaults.sync();
        return std::make_unique<UserDefaults>(m_defaults.filePath());
    }

private:
    QTemporaryDir m_dir;
    UserDefaults m_defaults;
};
