#include "app/metrics_server.h"

#include "core/metrics.h"
#include "core/operator.h"

#include <CivetServer.h>
#include <cstring>
#include <exception>
#include <prometheus/exposer.h>
#include <prometheus/registry.h>
#include <string>
#include <vector>

namespace taxi {

namespace {

constexpr char kPath[] = "/metrics";

// Runs on the server's threads before any handler: only GET of the page itself is served, everything else
// (another path, a path below it, another method) is answered 404 as if there were nothing there.
int refuseAllButThePage(mg_connection* connection) {
    const mg_request_info* request = mg_get_request_info(connection);
    const bool thePage = request->local_uri && std::strcmp(request->local_uri, kPath) == 0 &&
                         std::strcmp(request->request_method, "GET") == 0;
    if (thePage)
        return 0;
    constexpr int kNotFound = 404;
    mg_send_http_error(connection, kNotFound, "%s", "Not Found");
    return kNotFound;
}

// The web server's options: where it listens, and its limits.
std::vector<std::string> serverOptions(const MetricsEndpoint& endpoint) {
    return {
        "listening_ports",
        QStringLiteral("%1:%2").arg(endpoint.address.toString()).arg(endpoint.port).toStdString(),
        "num_threads",
        std::to_string(MetricsServer::kServingThreads),
        "connection_queue",
        std::to_string(MetricsServer::kQueuedConnections),
        "listen_backlog",
        std::to_string(MetricsServer::kQueuedConnections),
        "max_request_size",
        std::to_string(MetricsServer::kMaxRequestBytes),
        "request_timeout_ms",
        std::to_string(MetricsServer::kRequestTimeoutMs),
        // One request per connection: a scraper connects anew every few seconds, and a connection kept open
        // between requests would hold one of the few serving threads.
        "enable_keep_alive",
        "no",
    };
}

} // namespace

std::optional<MetricsEndpoint> MetricsEndpoint::parse(const QString& text) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    bool isNumber = false;
    const uint port = text.mid(colon + 1).toUInt(&isNumber);
    const QHostAddress address(text.left(colon));
    if (address.protocol() != QAbstractSocket::IPv4Protocol || !isNumber || port == 0 || port > 65535)
        return std::nullopt;
    return MetricsEndpoint{address, quint16(port)};
}

MetricsServer::MetricsServer(const Metrics& metrics) : m_metrics(metrics) {}

MetricsServer::~MetricsServer() = default;

bool MetricsServer::serve(const std::optional<MetricsEndpoint>& endpoint, Operator& op) {
    if (!endpoint)
        return true;
    CivetCallbacks callbacks;
    callbacks.begin_request = refuseAllButThePage;
    try {
        m_exposer = std::make_unique<prometheus::Exposer>(serverOptions(*endpoint), &callbacks);
        m_exposer->RegisterCollectable(m_metrics.registry(), kPath);
        return true;
    } catch (const std::exception&) {
        // The server's only failure at its start is a listening port it could not have.
    }
    op.inform(
        QStringLiteral("Немає можливості віддавати метрики: порт %1 на адресі %2 зайнятий або недоступний")
            .arg(endpoint->port)
            .arg(endpoint->address.toString()));
    return false;
}

} // namespace taxi
