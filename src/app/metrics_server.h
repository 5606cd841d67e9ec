#pragma once

#include <QHostAddress>
#include <QString>
#include <memory>
#include <optional>

namespace prometheus {
class Exposer;
}

namespace taxi {

class Metrics;
class Operator;

// Where the metrics are served: an IPv4 address and a port, written ADDRESS:PORT ("127.0.0.1:9464"). The
// web server as Debian builds it listens on IPv4 only, so an IPv6 address is refused here rather than at
// the start.
struct MetricsEndpoint {
    QHostAddress address;
    quint16 port = 0;

    static std::optional<MetricsEndpoint> parse(const QString& text);
};

// The service's metrics over HTTP for monitoring systems: GET /metrics in Prometheus's text format, and
// nothing else. It only reads; no terminal reaches it.
//
// The page is served by the Prometheus client library's web server on threads of its own. Whoever can
// reach the port must not be able to grow the service's memory or tie up its connections, so every
// request is bounded in size and time and the connections served at once are few.
class MetricsServer {
public:
    // A request (its line and headers) longer than this is refused and its connection closed. A scraper's
    // request is a few hundred bytes.
    static constexpr int kMaxRequestBytes = 4096;
    // A request not complete this long after its connection opened is dropped, and so is its connection.
    static constexpr int kRequestTimeoutMs = 5000;
    // Connections served at once; the next few wait in the server's queue, the rest in the system's.
    static constexpr int kServingThreads = 4;
    static constexpr int kQueuedConnections = 8;

    explicit MetricsServer(const Metrics& metrics);
    ~MetricsServer();

    // Serves at the endpoint when one is given. False, with the operator told why, when the port cannot be
    // had.
    bool serve(const std::optional<MetricsEndpoint>& endpoint, Operator& op);

private:
    const Metrics& m_metrics;
    std::unique_ptr<prometheus::Exposer> m_exposer;
};

} // namespace taxi
