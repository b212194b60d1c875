#include "platform/UserDefaults.h"

#include <QDir>
#include <QStandardPaths>

namespace {
std::unique_ptr<UserDefaults>& sharedDefaults()
{
    static std::unique_ptr<UserDefaults> defaults;
    return defaults;
}
} // namespace

QString pavorinDataDirectory()
{
    QString dir = qEnvironmentVariable("PAVORIN_DATA_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Pavorin");
    QDir().mkpath(dir);
    return dir;
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_settings(filePath, QSettings::IniFormat)
{
}

UserDefaults& UserDefaults::standard()
{
    auto& d = sharedDefaults();
    if (!d)
        d = std::make_unique<UserDefaults>(pavorinDataDirectory() + QStringLiteral("/Preferences.ini"));
    return *d;
}

void UserDefaults::setStandard(std::unique_ptr<UserDefaults> defaults)
{
    sharedDefaults() = std::move(defaults);
}

bool UserDefaults::contains(const QString& key) const
{
    return m_settings.contains(key);
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const
{
    if (m_settings.contains(key))
        return m_settings.value(key);
    return m_registered.value(key, fallback);
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const
{
    return value(key, fallback).toBool();
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    m_settings.setValue(key, value);
    emit valueChanged(key);
}

void UserDefaults::remove(const QString& key)
{
    m_settings.remove(key);
    emit valueChanged(key);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

void UserDefaults::sync()
{
    m_settings.sync();
}
