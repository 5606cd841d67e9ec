#pragma once

#include "core/services.h"
#include "net/port_slot.h"
#include "net/request.h"

#include <QString>

namespace taxi::net {

// What a command handler works with: the request and the slot it is for, and the way back.
class RequestContext {
public:
    RequestContext(Services& services, const Request& request) : services(services), request(request) {}

    Services& services;
    const Request& request;

    PortSlot& slot() const;
    // Free text for the terminal: UTF-8 in Base64, counted as outgoing traffic.
    QString encodeText(const QString& text) const;
    // Sends the reply text followed by "@" on the connection the request came on, while it is open. A
    // request on the main port is never answered.
    void reply(const QString& text) const;
    void log(const QString& line) const;
};

} // namespace taxi::net
