#pragma once

// The application's preferences and bookkeeping values, one key each, kept in an INI file.
// The values live in memory; the file is read once, when the defaults are made, and written off
// the main thread after each change (DefaultsFileWriter), so a change never waits for the disk.

#include <QObject>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class DefaultsFileWriter;

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The file is read only when it is a regular file of at most this many bytes; anything else
    // in its place reads as no values (and is replaced by the next write).
    static constexpr qint64 maximumFileBytes = 1024 * 1024;

    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    // Waits until every change is in the file.
    ~UserDefaults() override;

    // The process's shared defaults. PAVORIN_DATA_DIR moves them (with the store) elsewhere.
    static UserDefaults& standard();
    // Replaces the shared defaults (tests point them at a temporary file). Takes ownership.
    static void setStandard(std::unique_ptr<UserDefaults> defaults);

    QString filePath() const { return m_path; }
    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    bool boolValue(const QString& key, bool fallback = false) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Values read when a key was never written.
    void registerDefaults(const QVariantMap& defaults);
    // Returns once every change is in the file, or once writing it has failed twice (at quit,
    // before the file is copied): a few seconds at most.
    void sync();
    // The file's writer (tests watch where it writes).
    DefaultsFileWriter& writer() const { return *m_writer; }

signals:
    void valueChanged(const QString& key);

private:
    void scheduleWrite();

    QString m_path;
    QVariantMap m_values;     // what the file holds once the writer is done
    QVariantMap m_registered; // fallbacks for keys never written
    std::shared_ptr<DefaultsFileWriter> m_writer;
};

// Where Pavorin keeps its own files: $PAVORIN_DATA_DIR, else the user's data folder.
QString pavorinDataDirectory();
