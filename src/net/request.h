#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QString>

namespace taxi::net {

class Connection;

// One complete request as the framing hands it down: what the terminal sent, the connection it came on
// and the slot it is for. The reply goes back on that connection, whatever else the port holds.
struct Request {
    QString text;                    // decoded from Windows-1251, "@" marks included
    QPointer<Connection> connection; // null once a handler has closed and let go of it
    int port = 0;                    // the service's port the connection came in on
    QHostAddress peer;               // the address that sent it
    int slotIndex = 0;               // the first driver slot of that port; 0 for the main port
};

} // namespace taxi::net
