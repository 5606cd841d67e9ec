#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <exception>

namespace taxi::db {

// The one error type of the database layer: carries Firebird's own message, decoded for the operator,
// and the error codes it came with (none for the layer's own errors).
class DbError : public std::exception {
public:
    explicit DbError(QString message, QList<long> codes = {})
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_codes(std::move(codes)) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }
    const QList<long>& codes() const { return m_codes; }
    // The server could not be reached or stopped answering (a network failure), as opposed to a server
    // that answered with a refusal: a wrong database name, file, login or password.
    bool isNetworkFailure() const;

private:
    QString m_message;
    QByteArray m_utf8;
    QList<long> m_codes;
};

} // namespace taxi::db
