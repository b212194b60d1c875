#pragma once

// The application's preferences and bookkeeping values, one key each, kept in an INI file.

#include <QObject>
#include <QSettings>
#include <QVariant>

#include <memory>

class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);

    // The process's shared defaults. PAVORIN_DATA_DIR moves them (with the store) elsewhere.
    static UserDefaults& standard();
    // Replaces the shared defaults (tests point them at a temporary file). Takes ownership.
    static void setStandard(std::unique_ptr<UserDefaults> defaults);

    QString filePath() const { return m_settings.fileName(); }
    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    bool boolValue(const QString& key, bool fallback = false) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Values read when a key was never written.
    void registerDefaults(const QVariantMap& defaults);
    void sync();

signals:
    void valueChanged(const QString& key);

private:
    mutable QSettings m_settings;
    QVariantMap m_registered;
};

// Where Pavorin keeps its own files: $PAVORIN_DATA_DIR, else the user's data folder.
QString pavorinDataDirectory();
