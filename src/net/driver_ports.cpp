/*
 * Reduces the records' port and callsign rows to one DriverPort per port and reports ports named
 * more than once. Only adjacent rows of one port are merged, so the rows must come sorted by port.
 */
#include "net/driver_ports.h"

#include "core/db/result_set.h"

namespace taxi::net {

QString sharedPortLine(int port, const QList<int>& callsigns) {
    QString names;
    for (const int callsign : callsigns)
        names += QLatin1Char('[') + QString::number(callsign) + QLatin1Char(']');
    return QStringLiteral("ПОРТ %1 ЗАДАНИЙ У КІЛЬКОХ ЗАПИСАХ, ПОЗИВНІ %2 - ПОРТ ОТРИМУЄ ЛИШЕ ПОЗИВНИЙ [%3]")
        .arg(port)
        .arg(names)
        .arg(callsigns.first());
}

QList<DriverPort> onePortOneRecord(const db::ResultSet& records,
                                   const std::function<void(const QString&)>& report) {
    QList<DriverPort> ports;
    QList<int> sharing; // the callsigns of the last port, while more than one record names it
    // Reports on the port just finished, which is why it runs before a new port is appended and
    // once more after the loop.
    const auto reportSharing = [&] {
        if (sharing.size() > 1)
            report(sharedPortLine(ports.last().port, sharing));
        sharing.clear();
    };
    for (const db::Row& record : records.rows()) {
        const DriverPort driverPort{record.at(0).toInt(), record.at(1).toInt()};
        // Example: rows (7001,12), (7001,15), (7002,3) give 7001 for 12 and 7002 for 3, with one
        // report listing [12][15].
        if (ports.isEmpty() || ports.last().port != driverPort.port) {
            reportSharing();
            ports.append(driverPort);
        }
        sharing.append(driverPort.callsign);
    }
    reportSharing();
    return ports;
}

} // namespace taxi::net
