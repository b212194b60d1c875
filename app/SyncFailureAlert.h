#pragma once

// The "Sync Failed" alert's rules: presented while the sync controller holds a message (an empty
// one counts), showing it verbatim; "OK" and any other dismissal clear it; a request to present
// through the binding is ignored.

#include <QObject>
#include <QString>

class LibraryServices;

class SyncFailureAlert : public QObject {
    Q_OBJECT
public:
    explicit SyncFailureAlert(LibraryServices& services, QObject* parent = nullptr);

    static QString title() { return tr("Sync Failed"); }
    static QString buttonText() { return tr("OK"); }

    bool isPresented() const;
    // The message, or empty text when there is none.
    QString message() const;

    // The "OK" button.
    void acknowledge();
    // The presentation binding: false (the alert went away by other means) clears the message,
    // true changes nothing.
    void setPresented(bool presented);

signals:
    // The message appeared, changed or was cleared.
    void changed();

private:
    LibraryServices& m_services;
};
