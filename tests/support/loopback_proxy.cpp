/*
 * Relays TCP between loopback clients and a target port on a thread of its own. LoopbackProxy owns
 * the thread and a ProxyWorker moved onto it, and reaches the worker only through blocking queued
 * calls, so every socket is created, used and deleted on that thread while the caller waits. For
 * each accepted client, the worker opens an upstream socket and pipes bytes both ways, adding to
 * the proxy's shared atomic counter whenever upstream data follows client data. Cutting closes the
 * server and aborts every relayed socket; restoring listens again on the port first chosen.
 */
#include "support/loopback_proxy.h"

#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <utility>

namespace taxi::test {

class ProxyWorker : public QObject {
public:
    // The counter belongs to the LoopbackProxy, whose destructor deletes the worker before the
    // counter goes.
    ProxyWorker(quint16 targetPort, std::atomic<quint64>& answers)
        : m_targetPort(targetPort), m_answers(answers) {}

    quint16 listen(quint16 port = 0) {
        // The server is created on the first listen and reused by restore(); as the worker's child
        // it lives on the worker's thread.
        if (!m_server) {
            m_server = new QTcpServer(this);
            connect(m_server, &QTcpServer::newConnection, this, &ProxyWorker::relayNewConnections);
        }
        // With port 0 the system chooses the port, and serverPort() reports the chosen one.
        m_server->listen(QHostAddress::LocalHost, port);
        return m_server->serverPort();
    }

    void cut() {
        m_server->close();
        // Clients and upstreams are all children of the worker, so this reaches every relayed
        // socket.
        for (QTcpSocket* socket : findChildren<QTcpSocket*>())
            socket->abort();
    }

private:
    void relayNewConnections() {
        while (QTcpSocket* client = m_server->nextPendingConnection()) {
            // Reparented so that cut() finds it and deleting the worker takes it along.
            client->setParent(this);
            auto* upstream = new QTcpSocket(this);
            // A relay must not hold small packets back: the database's request-and-answer exchanges would
            // each wait for a delayed acknowledgement.
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(upstream, &QTcpSocket::connected, upstream,
                    [upstream] { upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
            // An answer is the server's data after the client's: however the bytes of either come in pieces,
            // each turn of the exchange is counted once, before the client can see it.
            auto clientSpokeLast = std::make_shared<bool>(false);
            // Each pipe forwards whatever a readyRead brings and turns a disconnect into an
            // orderly close of the other side; using the destination as context ties each handler
            // to that socket's life.
            const auto pipe = [](QTcpSocket* from, QTcpSocket* to, const std::function<void()>& noteData) {
                connect(from, &QTcpSocket::readyRead, to, [from, to, noteData] {
                    const QByteArray data = from->readAll();
                    if (!data.isEmpty())
                        noteData();
                    to->write(data);
                });
                connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
            };
            pipe(client, upstream, [clientSpokeLast] { *clientSpokeLast = true; });
            // Worked case: a request arrives in two pieces, setting the flag twice, and the answer
            // comes in three pieces. Only the first answer piece finds the flag set, so the turn
            // counts once.
            pipe(upstream, client, [this, clientSpokeLast] {
                if (std::exchange(*clientSpokeLast, false))
                    ++m_answers;
            });
            // Client bytes still unread when the upstream connects are sent now and mark the
            // client's turn, so the answer to them is counted.
            connect(upstream, &QTcpSocket::connected, upstream, [client, upstream, clientSpokeLast] {
                if (client->bytesAvailable()) {
                    *clientSpokeLast = true;
                    upstream->write(client->readAll());
                }
            });
            // The connection starts only after every handler is in place, so no signal from the
            // new upstream is missed.
            upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
        }
    }

    quint16 m_targetPort;
    std::atomic<quint64>& m_answers;
    QTcpServer* m_server = nullptr;
};

LoopbackProxy::LoopbackProxy(quint16 targetPort) {
    // The worker has no parent so that it can be moved, and it is moved before the thread starts.
    m_worker = new ProxyWorker(targetPort, m_answers);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    // Blocks until the worker listens, so port() holds the chosen port once the constructor
    // returns.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

LoopbackProxy::~LoopbackProxy() {
    // The worker and its sockets are deleted on their own thread before that thread's event loop
    // stops.
    QMetaObject::invokeMethod(
        m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void LoopbackProxy::cut() {
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->cut(); }, Qt::BlockingQueuedConnection);
}

void LoopbackProxy::restore() {
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->listen(m_port); }, Qt::BlockingQueuedConnection);
}

QString databaseNameThrough(const LoopbackProxy& proxy, const QString& path) {
    return QStringLiteral("127.0.0.1/%1:%2").arg(proxy.port()).arg(path);
}

} // namespace taxi::test
