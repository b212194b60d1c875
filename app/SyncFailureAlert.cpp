/*
 * Keeps no alert state of its own: reads and dismissals go straight to the last error in
 * LibraryServices, whose change signal is relayed as changed().
 */
#include "app/SyncFailureAlert.h"

#include "app/LibraryServices.h"

SyncFailureAlert::SyncFailureAlert(LibraryServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
    connect(&services, &LibraryServices::lastErrorChanged, this, &SyncFailureAlert::changed);
}

bool SyncFailureAlert::isPresented() const
{
    return m_services.lastError().has_value();
}

QString SyncFailureAlert::message() const
{
    // No message and an empty message look alike here; isPresented() tells them apart.
    return m_services.lastError().value_or(QString());
}

void SyncFailureAlert::acknowledge()
{
    m_services.setLastError(std::nullopt);
}

void SyncFailureAlert::setPresented(bool presented)
{
    if (!presented)
        m_services.setLastError(std::nullopt);
}
