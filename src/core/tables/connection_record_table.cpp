/*
 * Keeps all SQL on GPRS_SET_KLIENT, each method issuing its statements through the shared
 * db::Query. Reads return result sets or single values taken from the first row. Lookups go by
 * port, or by port with password or callsign. Updates and deletes identify a record by callsign
 * and name together, except setActivity, which matches name only, and setAllInactive, which
 * matches every row. create must have run on a database before any other method can find the
 * table.
 */
#include "core/tables/connection_record_table.h"

#include "core/db/transaction.h"

#include <QList>
#include <utility>

namespace taxi {

// Five columns, all NOT NULL except the activity text, which new records still fill through
// insert.
void ConnectionRecordTable::create() {
    m_sql.execute({QStringLiteral("CREATE TABLE GPRS_SET_KLIENT"),
                   QStringLiteral("(GPRS_SET_KLIENT_POZ INTEGER NOT NULL, "),
                   QStringLiteral(" GPRS_SET_KLIENT_FIO  VARCHAR(40) NOT NULL, "),
                   QStringLiteral(" GPRS_SET_KLIENT_PORT INTEGER NOT NULL, "),
                   QStringLiteral(" GPRS_SET_KLIENT_ACTIVNIST VARCHAR(10), "),
                   QStringLiteral(" GPRS_SET_KLIENT_PASS  VARCHAR(20) NOT NULL) ")});
    // The embedded engine trusts whatever login it is given, so rights in this file guard nothing (the
    // folder's permissions do); without them, a login changed in the settings after the file was made
    // (the package makes it at install, with the sample's login) could no longer read the records.
    m_sql.execute({QStringLiteral("GRANT ALL ON GPRS_SET_KLIENT TO PUBLIC")});
    // The table and its grant are committed here, before any trigger is defined on the table.
    m_sql.writes().commitIfActive();
    // All three triggers post the same event, so a listener learns that the table changed but not
    // which row or how.
    const QList<std::pair<QString, QString>> triggers{
        {QStringLiteral("UpdateGPRS_SET_KLIENT"), QStringLiteral("AFTER UPDATE")},
        {QStringLiteral("InsertGPRS_SET_KLIENT"), QStringLiteral("AFTER INSERT")},
        {QStringLiteral("DeleteGPRS_SET_KLIENT"), QStringLiteral("AFTER DELETE")}};
    for (const auto& [name, moment] : triggers) {
        // Each trigger's name is joined into the statement text, and its timing follows the ACTIVE
        // keyword.
        m_sql.execute({QStringLiteral("CREATE TRIGGER ") + name + QStringLiteral(" FOR GPRS_SET_KLIENT"),
                       QStringLiteral("ACTIVE"), moment, QStringLiteral("AS"), QStringLiteral("BEGIN"),
                       QStringLiteral("   POST_EVENT 'EV_UpdateGPRS_SET_KLIENT';"), QStringLiteral("END")});
    }
}

db::ResultSet ConnectionRecordTable::all() {
    return m_sql.select(
        {QStringLiteral("SELECT * FROM GPRS_SET_KLIENT"), QStringLiteral("order by GPRS_SET_KLIENT_POZ")});
}

db::ResultSet ConnectionRecordTable::portsAndCallsigns() {
    // GROUP BY on both columns merges records that repeat a port and callsign pair into one row.
    return m_sql.select(
        {QStringLiteral("SELECT GPRS_SET_KLIENT_PORT, GPRS_SET_KLIENT_POZ FROM GPRS_SET_KLIENT"),
         QStringLiteral("GROUP BY GPRS_SET_KLIENT_PORT, GPRS_SET_KLIENT_POZ")});
}

db::ResultSet ConnectionRecordTable::callsignsAndNames() {
    return m_sql.select(
        {QStringLiteral("SELECT GPRS_SET_KLIENT_POZ, GPRS_SET_KLIENT_FIO FROM GPRS_SET_KLIENT"),
         QStringLiteral("ORDER BY GPRS_SET_KLIENT_POZ")});
}

db::ResultSet ConnectionRecordTable::holdersOfPort(int port) {
    return m_sql.select(
        {QStringLiteral("SELECT GPRS_SET_KLIENT_POZ, GPRS_SET_KLIENT_FIO FROM GPRS_SET_KLIENT"),
         QStringLiteral("WHERE (GPRS_SET_KLIENT_PORT = ?) ORDER BY GPRS_SET_KLIENT_POZ")},
        {port});
}

std::optional<ConnectionRecordTable::Driver> ConnectionRecordTable::driverForLogin(int port,
                                                                                   const QString& password) {
    const db::ResultSet records = m_sql.select(
        {QStringLiteral(
             "SELECT GPRS_SET_KLIENT_PORT, GPRS_SET_KLIENT_FIO, GPRS_SET_KLIENT_POZ FROM GPRS_SET_KLIENT"),
         QStringLiteral("WHERE (GPRS_SET_KLIENT_PORT = ?) AND (GPRS_SET_KLIENT_PASS = ?)")},
        {port, password});
    // Example: two records with port 5 and the same password give size 2, so nullopt is returned.
    // A single match whose port is stored as 0 is also refused.
    if (records.size() != 1 || records.first()[QStringLiteral("GPRS_SET_KLIENT_PORT")].toInt() == 0)
        return std::nullopt;
    return Driver{records.first()[QStringLiteral("GPRS_SET_KLIENT_POZ")].toInt(),
                  records.first()[QStringLiteral("GPRS_SET_KLIENT_FIO")].toText()};
}

QString ConnectionRecordTable::nameOf(int port, int callsign) {
    const db::ResultSet records =
        m_sql.select({QStringLiteral("SELECT GPRS_SET_KLIENT_FIO FROM GPRS_SET_KLIENT"),
                      QStringLiteral("WHERE (GPRS_SET_KLIENT_PORT = ?) AND (GPRS_SET_KLIENT_POZ = ?)")},
                     {port, callsign});
    // Only the first returned row counts if several records share the port and callsign.
    return records.isEmpty() ? QString() : records.first().at(0).toText();
}

bool ConnectionRecordTable::exists(int callsign, const QString& name) {
    // Both callsign and name must match, so the same callsign under another name counts as absent.
    return !m_sql
                .select(
                    {QStringLiteral("SELECT GPRS_SET_KLIENT_POZ, GPRS_SET_KLIENT_FIO FROM GPRS_SET_KLIENT"),
                     QStringLiteral("WHERE (GPRS_SET_KLIENT_POZ = ?) AND  (GPRS_SET_KLIENT_FIO = ?)")},
                    {callsign, name})
                .isEmpty();
}

bool ConnectionRecordTable::portInUse(int port) {
    // Only emptiness is read, so the ordering has no effect on the result.
    return !m_sql
                .select({QStringLiteral("SELECT GPRS_SET_KLIENT_PORT FROM GPRS_SET_KLIENT"),
                         QStringLiteral("where (GPRS_SET_KLIENT_PORT = ?)"),
                         QStringLiteral("order by GPRS_SET_KLIENT_PORT")},
                        {port})
                .isEmpty();
}

int ConnectionRecordTable::portBound(const QString& aggregate) {
    // The aggregate text is spliced into the statement. An aggregate without GROUP BY yields
    // exactly one row even on an empty table, so first() always has a row to read.
    return m_sql
        .select({QStringLiteral("SELECT ") + aggregate +
                 QStringLiteral("(GPRS_SET_KLIENT_PORT) FROM GPRS_SET_KLIENT")})
        .first()
        .at(0)
        .toInt();
}

int ConnectionRecordTable::lowestPort() {
    return portBound(QStringLiteral("MIN"));
}

int ConnectionRecordTable::highestPort() {
    return portBound(QStringLiteral("MAX"));
}

void ConnectionRecordTable::insert(int callsign, const QString& name, const QString& password, int port) {
    // New records start with the same inactive activity text that setAllInactive writes.
    m_sql.execute({QStringLiteral("INSERT INTO GPRS_SET_KLIENT"),
                   QStringLiteral("(GPRS_SET_KLIENT_POZ, GPRS_SET_KLIENT_FIO, GPRS_SET_KLIENT_PASS, "
                                  "GPRS_SET_KLIENT_PORT, GPRS_SET_KLIENT_ACTIVNIST)"),
                   QStringLiteral("VALUES (?, ?, ?, ?, 'неактивний')")},
                  {callsign, name, password, port});
}

void ConnectionRecordTable::setPasswordAndPort(int callsign, const QString& name, const QString& password,
                                               int port) {
    // Every record matching the callsign and name is changed, and none is changed if nothing
    // matches.
    m_sql.execute({QStringLiteral("UPDATE GPRS_SET_KLIENT"), QStringLiteral("SET GPRS_SET_KLIENT_PASS = ?, "),
                   QStringLiteral("    GPRS_SET_KLIENT_PORT = ? "),
                   QStringLiteral("WHERE (GPRS_SET_KLIENT_POZ = ?) AND  (GPRS_SET_KLIENT_FIO = ?)")},
                  {password, port, callsign, name});
}

void ConnectionRecordTable::remove(int callsign, const QString& name) {
    // Removes every record with that callsign and name.
    m_sql.execute({QStringLiteral("DELETE FROM GPRS_SET_KLIENT"),
                   QStringLiteral("WHERE (GPRS_SET_KLIENT_POZ = ?) AND  (GPRS_SET_KLIENT_FIO = ?)")},
                  {callsign, name});
}

void ConnectionRecordTable::setActivity(const QString& driverName, const QString& activity) {
    // Matches by name only, so every record carrying that name gets the activity, whatever its
    // callsign.
    m_sql.execute({QStringLiteral("UPDATE GPRS_SET_KLIENT"),
                   QStringLiteral("SET GPRS_SET_KLIENT_ACTIVNIST = ?"),
                   QStringLiteral("WHERE (GPRS_SET_KLIENT_FIO = ?)")},
                  {activity, driverName});
}

void ConnectionRecordTable::setAllInactive() {
    // No WHERE clause, so every row is marked inactive.
    m_sql.execute({QStringLiteral("UPDATE GPRS_SET_KLIENT"),
                   QStringLiteral("SET GPRS_SET_KLIENT_ACTIVNIST = 'неактивний'")});
}

} // namespace taxi
