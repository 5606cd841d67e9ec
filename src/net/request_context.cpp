#include "net/request_context.h"

#include "core/metrics.h"
#include "core/monitoring_log.h"
#include "core/text_codec.h"
#include "net/connection.h"
#include "net/connection_service.h"
#include "net/text_encoding.h"

namespace taxi::net {

PortSlot& RequestContext::slot() const {
    return services.connections.slot(request.slotIndex);
}

QString RequestContext::encodeText(const QString& text) const {
    return net::encodeText(services.counters, text);
}

void RequestContext::reply(const QString& text) const {
    if (request.slotIndex == 0 || !request.connection)
        return;
    if (request.connection->send(toWin1251(text + QLatin1Char('@'))))
        services.metrics.replySent();
}

void RequestContext::log(const QString& line) const {
    services.log.append(line);
}

} // namespace taxi::net
