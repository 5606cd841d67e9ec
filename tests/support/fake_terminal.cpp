/*
 * A loopback TCP client stands in for a driver's phone. It connects with retries until a deadline,
 * writes requests, and gathers every received byte into one buffer in which replies are counted by
 * their '@' characters. Every wait polls with QTest::qWait, which runs the event loop, so the
 * in-process service and the socket's signals keep working meanwhile. sendLogin uses a short-lived
 * terminal for the login exchange on the main port.
 */
#include "support/fake_terminal.h"

#include "core/text_codec.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <sys/socket.h>

namespace taxi::test {

bool FakeTerminal::connectTo(quint16 port, int timeoutMs, const QHostAddress& from) {
    const QDeadlineTimer deadline(timeoutMs);
    // Retries until the deadline: while the service has not yet opened the port, each attempt
    // fails and is repeated 20 ms later.
    while (!deadline.hasExpired()) {
        // Drops any earlier attempt so the socket can bind and connect again.
        m_socket.abort();
        bool connected = false;
        const auto onConnected = QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket,
                                                  [&connected] { connected = true; });
        // A failed bind to the source address gives up at once instead of retrying.
        if (!from.isNull() && !m_socket.bind(from))
            return false;
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        while (m_socket.state() == QAbstractSocket::ConnectingState && !deadline.hasExpired())
            QTest::qWait(5);
        QObject::disconnect(onConnected);
        // A connection the service closes at once still counts as made.
        if (connected) {
            // Received bytes are collected only from here on; the readAll just after catches bytes
            // that came in before the handler existed.
            QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                             [this] { m_received += m_socket.readAll(); });
            m_received += m_socket.readAll();
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

void FakeTerminal::send(const QByteArray& bytes) {
    m_socket.write(bytes);
    m_socket.flush();
}

bool FakeTerminal::waitForReplies(int count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // Counts '@' in everything received since connecting, not only since this call.
    while (m_received.count('@') < count && !deadline.hasExpired())
        QTest::qWait(5);
    return m_received.count('@') >= count;
}

QByteArray FakeTerminal::receivedAfterQuiet(int quietMs) {
    QTest::qWait(quietMs);
    return m_received;
}

bool FakeTerminal::waitForClosedByService(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        QTest::qWait(5);
    return m_socket.state() != QAbstractSocket::ConnectedState;
}

void FakeTerminal::disconnect() {
    m_socket.disconnectFromHost();
    QTest::qWait(1);
}

void FakeTerminal::reset() {
    // Linger on with a zero timeout makes the close send a reset; abort() then closes the
    // descriptor.
    const linger abortive{1, 0};
    ::setsockopt(int(m_socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    m_socket.abort();
}

void sendLogin(quint16 mainPort, quint16 driverPort, const QString& password, const QHostAddress& from) {
    FakeTerminal phone;
    // If no connection is made within 3 s, the login is not sent and nothing reports it.
    if (!phone.connectTo(mainPort, 3000, from))
        return;
    phone.send(QStringLiteral("@OC(%1)[%2]@").arg(driverPort).arg(password).toUtf8());
    // The 50 ms give the service time to read the request before the hang-up.
    QTest::qWait(50);
    phone.disconnect();
}

QByteArray terminalText(const QString& text) {
    return toWin1251(text).toBase64();
}

} // namespace taxi::test
