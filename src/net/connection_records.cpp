/*
 * Backs the operator's panel for the drivers' connection records. A grid model is re-read whenever
 * the data module reports a change, and the current row survives each re-read. The panel gets the
 * callsign, name and port lists it offers for a new record, and the create, edit, delete, clean-up
 * and force-off operations. Each operation runs through the services' runner, and its questions
 * and messages go to the operator before the record table changes. Creating a record adds its port
 * slot to the connection service at once. Forcing a driver off lets his port's terminals go, marks
 * his records inactive and strips the connection mark from his car.
 */
#include "net/connection_records.h"

#include "core/data_module.h"
#include "core/db/db_error.h"
#include "core/event_runner.h"
#include "core/integer_text.h"
#include "core/operator.h"
#include "core/service_error.h"
#include "core/services.h"
#include "core/settings.h"
#include "net/connection_service.h"
#include "net/listener.h"

#include <algorithm>

namespace taxi::net {

namespace {

// A list of one port, preselected at index 0.
PortList onlyPort(int port) {
    return {{port}, 0};
}

} // namespace

QString ConnectionRecords::forceOffQuestion(int callsign) {
    return QStringLiteral("ПРИМУСОВО ЗНЯТИ З ЗВЯЗКУ ПОЗИВНОГО [") + QString::number(callsign) +
           QLatin1Char(']');
}

QString ConnectionRecords::portTakenMessage(int port, int callsign, const QString& name) {
    return QStringLiteral("Порт %1 вже має запис позивного [%2] %3 - один порт може мати лише один запис !!!")
        .arg(port)
        .arg(callsign)
        .arg(name);
}

ConnectionRecords::ConnectionRecords(Services& services, QObject* parent)
    : QObject(parent), m_services(services) {
    // The row is put back once the views have taken the new rows, or they would lose it again.
    connect(&services.data, &DataModule::connectionRecordsChanged, this, [this] {
        // The reload comes first, so that restoreRow clamps against the new row count.
        m_grid.reload(m_services.data.connectionRecords());
        restoreRow();
    });
}

void ConnectionRecords::run(const std::function<void()>& operation) {
    m_services.runner.run(operation);
}

std::optional<ConnectionRecord> ConnectionRecords::currentRecord() const {
    if (m_currentRow < 0 || m_currentRow >= m_grid.rowCount())
        return std::nullopt;
    return m_grid.record(m_currentRow);
}

void ConnectionRecords::setCurrentRow(int row) {
    // The current row and rows outside the grid are ignored, so no signal fires for them.
    if (row != m_currentRow && row >= 0 && row < m_grid.rowCount())
        moveTo(row);
}

void ConnectionRecords::moveTo(int row) {
    // m_rememberedRow counts from 1, so that 0 can mean no row was ever current; a move to -1
    // leaves it as it was.
    m_currentRow = row;
    if (row >= 0)
        m_rememberedRow = row + 1;
    emit currentRowChanged(row);
}

void ConnectionRecords::restoreRow() {
    // With rememberedRow 5 and 3 rows after a reload, min(5, 3) - 1 gives row 2, the last; with 0
    // remembered, row 0 is taken. moveTo runs even when the row did not change, so
    // currentRowChanged follows every reload.
    const int count = m_grid.rowCount();
    if (count == 0)
        moveTo(-1);
    else
        moveTo(m_rememberedRow == 0 ? 0 : std::min(m_rememberedRow, count) - 1);
}

QStringList ConnectionRecords::callsigns() {
    QStringList callsigns;
    run([&] {
        DataModule& data = m_services.data;
        // GROUP BY yields each callsign once, however many cars share it.
        const db::ResultSet cars =
            data.dispatcherSql.select({QStringLiteral("SELECT TABL_AVTO_POZIVN FROM DANI_AVTO"),
                                       QStringLiteral("GROUP BY TABL_AVTO_POZIVN")});
        for (const db::Row& car : cars.rows())
            callsigns.append(car.at(0).toText());
    });
    return callsigns;
}

QStringList ConnectionRecords::names(const QString& callsign) {
    QStringList names;
    run([&] {
        DataModule& data = m_services.data;
        // A callsign that is not a number gives an empty list without any query.
        const std::optional<int> number = parseInteger(callsign);
        if (!number)
            return;
        const db::ResultSet drivers = data.dispatcherSql.select(
            {QStringLiteral("SELECT TABL_VODIY_FIO FROM VODII"),
             QStringLiteral("WHERE (TABL_VODIY_NOMER IN (SELECT TABL_AVTO_NOM_VODIY  FROM "
                            "DANI_AVTO  WHERE TABL_AVTO_POZIVN = ?))"),
             QStringLiteral("GROUP BY TABL_VODIY_FIO")},
            {*number});
        for (const db::Row& driver : drivers.rows())
            names.append(driver.at(0).toText());
    });
    return names;
}

int ConnectionRecords::portAfterMainPort() const {
    const std::optional<int> mainPort = m_services.settings.number(keys::PORT_SERVER);
    // Throws when PORT_SERVER is not a number, which ends the operation that asked for a default
    // port.
    if (!mainPort)
        throw ServiceError(QStringLiteral("'%1' is not a valid port number")
                               .arg(m_services.settings.text(keys::PORT_SERVER)));
    return *mainPort + 1;
}

PortList ConnectionRecords::freePorts() {
    PortList list;
    run([&] {
        ConnectionRecordTable& table = m_services.data.recordTable;
        const int lowest = table.lowestPort();
        const int highest = table.highestPort();
        // A 0 from either end is taken as no record holding a port, so the default is the port
        // after the main server port.
        if (lowest == 0 || highest == 0) {
            list = onlyPort(portAfterMainPort());
        } else if (lowest == highest) {
            list = onlyPort(lowest + 1);
        } else {
            // Records on 5001, 5003 and 5005 give 5002 and 5004. Both ends are excluded, the list
            // is empty when the ports leave no gap, and nothing is preselected in this branch.
            for (int port = lowest + 1; port < highest; ++port) {
                if (!table.portInUse(port))
                    list.ports.append(port);
            }
        }
    });
    return list;
}

PortList ConnectionRecords::autoPort() {
    PortList list;
    run([&] {
        const int highest = m_services.data.recordTable.highestPort();
        // With no record holding a port, the new port follows the main server port; otherwise it
        // follows the highest one, so 5005 gives 5006.
        list = onlyPort(highest != 0 ? highest + 1 : portAfterMainPort());
    });
    return list;
}

// A port the operator typed: a listener can open nothing but 1 to 65535, and a record holding anything
// else would make the next start of the distribution open some other port.
std::optional<int> ConnectionRecords::portNumber(const QString& port) {
    // The text must be a decimal numeral before it is parsed; a failed parse or a value outside 1
    // to 65535 informs the operator and gives no port.
    const std::optional<int> number = isDecimalNumeral(port) ? parseInteger(port) : std::nullopt;
    if (number && *number >= 1 && *number <= 65535)
        return number;
    m_services.op.inform(kPortNotNumber);
    return std::nullopt;
}

// Tells the operator and answers true when a record other than the one of callsign and name has the port.
bool ConnectionRecords::portTaken(int port, int callsign, const QString& name) {
    // Rows with the same callsign and name are skipped, so a record never blocks itself; only the
    // first other holder is reported.
    for (const db::Row& record : m_services.data.recordTable.holdersOfPort(port).rows()) {
        const int otherCallsign = record.at(0).toInt();
        const QString otherName = record.at(1).toText();
        if (otherCallsign != callsign || otherName != name) {
            m_services.op.inform(portTakenMessage(port, otherCallsign, otherName));
            return true;
        }
    }
    return false;
}

bool ConnectionRecords::create(const QString& callsign, const QString& name, const QString& password,
                               const QString& port) {
    bool created = false;
    run([&] {
        // The checks run in this order: numeric callsign and nonempty fields without a message,
        // then the port with a message, then the question, then the duplicate and port checks,
        // each with its own message.
        const std::optional<int> callsignNumber = parseInteger(callsign);
        if (!callsignNumber || name.isEmpty() || password.isEmpty() || port.isEmpty())
            return;
        const std::optional<int> portValue = portNumber(port);
        if (!portValue || !m_services.op.confirm(kCreateQuestion))
            return;
        ConnectionRecordTable& table = m_services.data.recordTable;
        if (table.exists(*callsignNumber, name)) {
            m_services.op.inform(kDuplicateRecord);
            return;
        }
        if (portTaken(*portValue, *callsignNumber, name))
            return;
        table.insert(*callsignNumber, name, password, *portValue);
        // The driver can log in at once: his port is served like every other until the next start
        // rebuilds all of them from the table.
        m_services.connections.addDriverPort(*portValue, *callsignNumber);
        created = true;
    });
    return created;
}

void ConnectionRecords::edit(const QString& password, const QString& port) {
    run([&] {
        const std::optional<ConnectionRecord> record = currentRecord();
        if (password.isEmpty() || port.isEmpty() || !record)
            return;
        const std::optional<int> portValue = portNumber(port);
        if (!portValue || !m_services.op.confirm(kEditQuestion))
            return;
        // A record that shares its port since before may still have its password changed.
        if (*portValue != record->port && portTaken(*portValue, record->callsign, record->name))
            return;
        m_services.data.recordTable.setPasswordAndPort(record->callsign, record->name, password, *portValue);
    });
}

void ConnectionRecords::deleteCurrent() {
    run([&] {
        // Nothing is asked while the grid is empty.
        if (rowCount() == 0 || !m_services.op.confirm(kDeleteQuestion))
            return;
        // The grid may have been read anew while the question was open.
        const std::optional<ConnectionRecord> record = currentRecord();
        if (!record)
            return;
        m_services.data.recordTable.remove(record->callsign, record->name);
    });
}

void ConnectionRecords::cleanUp() {
    run([&] {
        if (rowCount() == 0 || !m_services.op.confirm(kCleanUpQuestion))
            return;
        DataModule& data = m_services.data;
        // A record is kept only while its callsign has a car whose driver number belongs to the
        // record's name. A name missing from VODII makes the subquery NULL, the SQL comparison
        // matches no car, and the record is removed.
        for (const db::Row& record : data.recordTable.callsignsAndNames().rows()) {
            const int callsign = record.at(0).toInt();
            const QString name = record.at(1).toText();
            const db::ResultSet cars = data.dispatcherSql.select(
                {QStringLiteral("SELECT TABL_AVTO_NOMER FROM DANI_AVTO"),
                 QStringLiteral("WHERE (TABL_AVTO_POZIVN = ?) "),
                 QStringLiteral(" AND (TABL_AVTO_NOM_VODIY = (SELECT TABL_VODIY_NOMER FROM "
                                "VODII WHERE TABL_VODIY_FIO = ?))")},
                {callsign, name});
            if (cars.isEmpty())
                data.recordTable.remove(callsign, name);
        }
    });
}

void ConnectionRecords::forceOffCurrent() {
    run([&] {
        const std::optional<ConnectionRecord> shown = currentRecord();
        if (!shown || !m_services.op.confirm(forceOffQuestion(shown->callsign)))
            return;
        // The grid may have been read anew while the question was open.
        if (const std::optional<ConnectionRecord> record = currentRecord())
            takeOffAir(*record);
    });
}

void ConnectionRecords::takeOffAir(const ConnectionRecord& record) {
    ConnectionService& connections = m_services.connections;
    // Every slot on the record's port is let go and has its driver name cleared, whichever driver
    // the slot holds.
    for (int slotIndex = 1; slotIndex <= connections.driverPortCount(); ++slotIndex) {
        if (connections.driverListener(slotIndex).port() != record.port)
            continue;
        connections.letTerminalGo(slotIndex);
        connections.slot(slotIndex).driverName.clear();
    }

    DataModule& data = m_services.data;
    // Activity is set by name alone, so every record with that name becomes inactive.
    data.recordTable.setActivity(record.name, kInactiveRecord);

    const db::ResultSet models = data.dispatcherSql.select(
        {QStringLiteral("SELECT ZAD_AVTO_MARKA_AVTO FROM ZADIANI_AVTO"),
         QStringLiteral("WHERE (ZAD_AVTO_POZIVNIY = ?)"), QStringLiteral("GROUP BY ZAD_AVTO_MARKA_AVTO")},
        {record.callsign});
    // The on-air rows are grouped by model and the last group's model is used; with no on-air row
    // the model is empty, and nothing is updated.
    const QString model = models.isEmpty() ? QString() : models.last().at(0).toText();
    if (model.contains(DataModule::kConnectionMark)) {
        // The update writes that one model, minus its mark, to every on-air row of the callsign.
        data.dispatcherSql.execute({QStringLiteral("UPDATE ZADIANI_AVTO"),
                                    QStringLiteral("SET ZAD_AVTO_MARKA_AVTO = ?"),
                                    QStringLiteral("WHERE (ZAD_AVTO_POZIVNIY = ?)")},
                                   {DataModule::withoutConnectionMark(model), record.callsign});
    }
}

} // namespace taxi::net
