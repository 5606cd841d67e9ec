#pragma once

#include "core/db/query.h"
#include "core/db/result_set.h"

#include <QString>
#include <optional>

namespace taxi {

// The drivers' connection records, GPRS_SET_KLIENT in the service's own database TAXI_GPRS.FDB: a driver's
// callsign and name, the port his terminal uses, its password and whether a terminal is bound. Every
// statement on the table is written here.
class ConnectionRecordTable {
public:
    explicit ConnectionRecordTable(db::Query& sql) : m_sql(sql) {}

    // Creates the table, open to every login, and the triggers that tell the service of every change.
    // Commits: the server defines no trigger on a table its transaction has not committed yet.
    void create();

    // Every record, all columns, in the order of the callsigns.
    db::ResultSet all();
    // Each distinct port and callsign, in the order of the ports and then of the callsigns.
    db::ResultSet portsAndCallsigns();
    // Callsign and name of every record, in the order of the callsigns.
    db::ResultSet callsignsAndNames();
    // Callsign and name of the records on the port, in the order of the callsigns.
    db::ResultSet holdersOfPort(int port);

    struct Driver {
        int callsign = 0;
        QString name;
    };
    // The driver a login of that port and password names: only when exactly one record matches and its
    // port is set.
    std::optional<Driver> driverForLogin(int port, const QString& password);
    // The name of the record of that port and callsign; empty when there is none.
    QString nameOf(int port, int callsign);
    bool exists(int callsign, const QString& name);
    bool portInUse(int port);
    // The lowest and the highest port of the records; 0 when there are none.
    int lowestPort();
    int highestPort();

    void insert(int callsign, const QString& name, const QString& password, int port);
    void setPasswordAndPort(int callsign, const QString& name, const QString& password, int port);
    void remove(int callsign, const QString& name);
    // The activity of every record of the driver's name, as the dispatchers see it.
    void setActivity(const QString& driverName, const QString& activity);
    // Every record inactive, as at the service's start.
    void setAllInactive();

private:
    int portBound(const QString& aggregate);

    db::Query& m_sql;
};

} // namespace taxi
