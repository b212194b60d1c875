#include "platform/DefaultsFileWriter.h"

#include <QHash>
#include <QSettings>
#include <QThreadPool>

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
        write(values);
    }
}

void DefaultsFileWriter::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_writing; });
}

void DefaultsFileWriter::setWriteObserver(std::function<void()> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void DefaultsFileWriter::write(const QVariantMap& values)
{
    QSettings file(m_path, QSettings::IniFormat);
    file.clear();
    for (auto it = values.begin(); it != values.end(); ++it)
        file.setValue(it.key(), it.value());
    // A file that cannot be written keeps the values in memory for this run; nothing is reported.
    file.sync();
}
