#include "platform/DefaultsFileWriter.h"

#include <QHash>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryFile>
#include <QThreadPool>

#include <cstdio>

std::shared_ptr<DefaultsFileWriter> DefaultsFileWriter::forFile(const QString& filePath)
{
    // Instances are made and dropped on the main thread only; the writers' own work is locked.
    static QHash<QString, std::weak_ptr<DefaultsFileWriter>> writers;
    std::shared_ptr<DefaultsFileWriter> writer = writers.value(filePath).lock();
    if (!writer) {
        writer = std::make_shared<DefaultsFileWriter>(filePath);
        writers.insert(filePath, writer);
    }
    return writer;
}

DefaultsFileWriter::DefaultsFileWriter(QString filePath)
    : m_path(std::move(filePath))
{
}

void DefaultsFileWriter::submit(QVariantMap values)
{
    std::lock_guard lock(m_mutex);
    m_pending = std::move(values);
    if (m_writing)
        return; // the running task takes the new copy when it is done with the old one
    m_writing = true;
    // The task keeps the writer alive until the file is written.
    QThreadPool::globalInstance()->start([self = shared_from_this()] { self->drain(); });
}

void DefaultsFileWriter::drain()
{
    for (;;) {
        QVariantMap values;
        std::function<void()> observer;
        {
            std::lock_guard lock(m_mutex);
            if (!m_pending) {
                m_writing = false;
                m_idle.notify_all();
                return;
            }
            values = std::move(*m_pending);
            m_pending.reset();
            observer = m_observer;
        }
        if (observer)
            observer();
        const bool written = write(values);
        std::lock_guard lock(m_mutex);
        m_failed = !written;
    }
}

void DefaultsFileWriter::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_writing; });
}

bool DefaultsFileWriter::lastWriteFailed()
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

void DefaultsFileWriter::setWriteObserver(std::function<void()> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

bool DefaultsFileWriter::write(const QVariantMap& values)
{
    // The lock other writers of the file take; one that is never let go costs a bounded wait.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(lockTimeoutMs))
        return false;
    // Written under a name of its own (whose lock nobody else holds), then moved into place:
    // the file is replaced whole, and a reader never sees half of it.
    QTemporaryFile temporary(m_path + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return false;
    temporary.close();
    {
        QSettings file(temporary.fileName(), QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            file.setValue(it.key(), it.value());
        file.sync();
        if (file.status() != QSettings::NoError)
            return false;
    }
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(m_path).constData()) != 0)
        return false;
    temporary.setAutoRemove(false); // it is the file now
    return true;
}
