#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace taxi::db {
class ResultSet;
}

namespace taxi::net {

// One driver port of the distribution and the callsign whose slot it is.
struct DriverPort {
    int port = 0;
    int callsign = 0;
};

// The driver ports of a start of the distribution, from the records' rows of port and callsign in order
// of port, then callsign. A port can be bound only once: with two records on it the second listener's
// bind would fail at the login and take the driver's port with it. So the first record of a port gets
// it, and each port that more records name is reported once, with all their callsigns.
QList<DriverPort> onePortOneRecord(const db::ResultSet& records,
                                   const std::function<void(const QString&)>& report);

// The monitoring line for a port that several records name; the first callsign is the one served.
QString sharedPortLine(int port, const QList<int>& callsigns);

} // namespace taxi::net
