/*
 * Builds the DataClient reply for the driver's main screen from the slot's held order, the shared
 * stand table and counts read from the database, one element after another in a fixed order.
 * standDescription maps each of the driver's rows in ZADIANI_AVTO to its entry in the table.
 * waitingForDriver puts the message count and, optionally, the poll count into a single select.
 * Only selects are run.
 */
#include "orders/status_snapshot.h"

#include "core/callsign_lists.h"
#include "core/data_module.h"
#include "core/date_time_text.h"
#include "core/settings.h"
#include "net/protocol_text.h"
#include "net/request_context.h"
#include "orders/stand_table.h"

namespace taxi {

using net::element;

namespace {

// Each stand the driver is at as the table shows it (name and queue), joined by "^"; "[]{}" when he
// is in the pool or holds an order.
QString standDescription(DataModule& data, const StandTable& stands, const net::PortSlot& slot) {
    if (slot.standName.isEmpty() || slot.standName == StandTable::kPool || slot.orderNumber != 0)
        return StandTable::kPool;
    QStringList pieces;
    for (const db::Row& row : data.dispatcherSql
                                  .select({QStringLiteral("SELECT ZAD_AVTO_VULICA FROM ZADIANI_AVTO"),
                                           QStringLiteral("WHERE (ZAD_AVTO_POZIVNIY = ?)")},
                                          {slot.callsign})
                                  .rows()) {
        const std::optional<QString> entry = stands.entryOf(row.at(0).toText());
        // A stand that has dropped out of the table since the driver joined it is shown as the
        // pool.
        pieces.append(entry ? StandTable::withoutFreeCount(*entry) : StandTable::kPool);
    }
    return pieces.join(QLatin1Char('^'));
}

// The terminal reads the host's customary form: date and time, the time left out at midnight.
QString localDateTimeText(const QDateTime& moment) {
    return moment.time() == QTime(0, 0) ? databaseDate(moment.date()) : operatorTimestamp(moment);
}

// The driver's unread personal messages.
const QString kUnreadMessages = QStringLiteral(
    "(SELECT COUNT(MSG_FOR_VODIY_NP) FROM MSG_FOR_VODIY WHERE (MSG_FOR_VODIY_DREADER is null) and "
    "(MSG_FOR_VODIY_STATUS <> 'A') AND (MSG_FOR_VODIY_FIO = ?) AND (MSG_FOR_VODIY_POZ = ?))");
// The open polls the driver has not answered.
const QString kUnansweredPolls = QStringLiteral(
    "(SELECT COUNT(OP_NUMBER) FROM OPITUVANNYA_VODIY WHERE (OP_STATUS = 'Z') AND (OP_DATATIME_CLOSE IS NULL) "
    "AND (OP_NUMBER NOT IN (SELECT OP_MAIN_NUM FROM OPITUVANNYA_VODIY WHERE ((OP_STATUS = 'V') AND (OP_POZ = "
    "?) AND (PO_FIO_VODIY = ?)))))");

// Both counts stay zero unless filled in; polls stays zero when they are not asked for.
struct WaitingForDriver {
    int messages = 0;
    int polls = 0;
};

// Both counts in one statement, one trip to the server; the polls only when the operator offers them.
WaitingForDriver waitingForDriver(DataModule& data, const net::PortSlot& slot, bool withPolls) {
    QString counts = QStringLiteral("SELECT ") + kUnreadMessages;
    // The order of the parameters must follow the placeholders: the messages subquery takes the
    // name and then the callsign, the polls subquery the callsign and then the name.
    db::SqlParams params{slot.driverName, slot.callsign};
    if (withPolls) {
        counts += QStringLiteral(", ") + kUnansweredPolls;
        params << slot.callsign << slot.driverName;
    }
    const db::Row row =
        data.dispatcherSql.select({counts, QStringLiteral("FROM RDB$DATABASE")}, params).first();
    // Column 1 exists only when the polls subquery was added.
    return {row.at(0).toInt(), withPolls ? row.at(1).toInt() : 0};
}

} // namespace

void sendStatusSnapshot(const net::RequestContext& context) {
    Services& services = context.services;
    Settings& settings = services.settings;
    DataModule& data = services.data;
    const net::PortSlot& slot = context.slot();

    QString reply =
        QStringLiteral("<DataClient>") + element(QStringLiteral("NumZam"), QString::number(slot.orderNumber));
    reply += element(QStringLiteral("DataStoyanka"),
                     context.encodeText(standDescription(data, services.stands, slot)));
    // A driver with no place in a queue is sent "0".
    reply += element(QStringLiteral("NumNaStoyanci"),
                     slot.standPosition.isEmpty() ? QStringLiteral("0") : slot.standPosition);
    reply += element(QStringLiteral("DateZam"), localDateTimeText(slot.orderTime));
    reply += element(QStringLiteral("Zvidky"), context.encodeText(slot.orderFrom));
    reply += element(QStringLiteral("Kudy"), context.encodeText(slot.orderTo));
    reply += element(QStringLiteral("KodClient"), QString::number(slot.clientCode));
    reply += element(QStringLiteral("Status"), slot.orderStatus);
    reply += element(QStringLiteral("Dod"), context.encodeText(slot.orderExtra));
    // Access is granted either for all drivers by the setting, or per callsign through the
    // flow-access list.
    const bool flowAccess =
        settings.isOn(keys::DOSTUP_POTOK_ZAKAZ) || CallsignList::flowAccess(settings).contains(slot.callsign);
    reply += element(QStringLiteral("DostZam"), flowAccess ? QStringLiteral("1") : QStringLiteral("0"));

    const WaitingForDriver waiting = waitingForDriver(data, slot, settings.isOn(keys::DOST_OPITUVANNYA));
    reply += element(QStringLiteral("KilMsg"), QString::number(waiting.messages));
    // This is the service's count of orders in the flow, the same for every driver.
    reply += element(QStringLiteral("KilZam"), QString::number(services.ordersInFlow()));
    reply += element(QStringLiteral("KilOpituvan"), QString::number(waiting.polls));
    context.reply(reply + QStringLiteral("</DataClient>"));
}

} // namespace taxi
