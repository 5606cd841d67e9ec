#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace taxi {

// A failure of the service's own work that is not the database's: a setting or a stored value it cannot
// use, a row it relies on that is gone. Like a database error it ends the event that met it, which is
// rolled back, and the operator is shown its message.
class ServiceError : public std::exception {
public:
    explicit ServiceError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A terminal's request that cannot be read: a number that is none, a choice the driver was never offered.
class MalformedRequest : public ServiceError {
public:
    using ServiceError::ServiceError;
};

} // namespace taxi
