#include "platform/UserDefaults.h"

#include "platform/DefaultsFileWriter.h"

#include <QDir>
#include "platform/BoundedFile.h"

#include <QSettings>
#include <QTemporaryFile>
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
    , m_path(filePath)
    , m_writer(DefaultsFileWriter::forFile(filePath))
{
    // Another instance of this file may still be writing; read what it wrote.
    m_writer->flush();
    // Only a regular file of a sensible size is read (a named pipe in its place would hold the
    // launch for ever); the settings are parsed from a private copy of what was read.
    const RegularFileRead read = readRegularFile(filePath, maximumFileBytes);
    if (!read.ok() || read.bytes.isEmpty())
        return;
    QTemporaryFile copy;
    if (!copy.open() || copy.write(read.bytes) != read.bytes.size() || !copy.flush())
        return;
    const QSettings file(copy.fileName(), QSettings::IniFormat);
    for (const QString& key : file.allKeys())
        m_values.insert(key, file.value(key));
}

UserDefaults::~UserDefaults()
{
    sync();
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
    return m_values.contains(key);
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const
{
    const auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return *it;
    return m_registered.value(key, fallback);
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const
{
    return value(key, fallback).toBool();
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    m_values.insert(key, value);
    scheduleWrite();
    emit valueChanged(key);
}

void UserDefaults::remove(const QString& key)
{
    m_values.remove(key);
    scheduleWrite();
    emit valueChanged(key);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

void UserDefaults::scheduleWrite()
{
    // The copy shares the map's data until the next change; the writer keeps only the latest.
    m_writer->submit(m_values);
}

void UserDefaults::sync()
{
    m_writer->flush();
    // A write that gave up (its lock was held, the disk was full) is tried once more.
    if (m_writer->lastWriteFailed()) {
        m_writer->submit(m_values);
        m_writer->flush();
    }
}
