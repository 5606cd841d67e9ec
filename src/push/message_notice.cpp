/*
 * Alerts every connected terminal of the driver who received the newest personal message, and
 * journals each alert.
 */
#include "push/message_notice.h"

#include "core/data_module.h"
#include "core/journal.h"
#include "core/services.h"
#include "net/connection_service.h"

namespace taxi {

namespace {
const QByteArray kNewMessage = "<Action>InsertPersonalMsg</Action>@";
const QString kMainMenu = QStringLiteral("MAIN");
const QString kMessageJournal = QStringLiteral("Створення повідомлення для водія");
} // namespace

void announcePersonalMessage(Services& services) {
    DataModule& data = services.data;
    // The alert does not say which message is new: it is taken to be the one with the highest number.
    const db::ResultSet newest = data.dispatcherSql.select(
        {QStringLiteral("SELECT MSG_FOR_VODIY_POZ, MSG_FOR_VODIY_FIO FROM MSG_FOR_VODIY"),
         QStringLiteral(
             "WHERE (MSG_FOR_VODIY_NP <> 0) AND (MSG_FOR_VODIY_NP = (SELECT MAX(MSG_FOR_VODIY_NP) FROM "
             "MSG_FOR_VODIY))")});
    // With no messages in the table, or with a callsign of 0, nothing is sent.
    if (newest.isEmpty())
        return;
    const int callsign = newest.last()[QStringLiteral("MSG_FOR_VODIY_POZ")].toInt();
    const QString driverName = newest.last()[QStringLiteral("MSG_FOR_VODIY_FIO")].toText();
    if (callsign == 0)
        return;
    net::ConnectionService& connections = services.connections;
    for (int slotIndex = 1; slotIndex <= connections.driverPortCount(); ++slotIndex) {
        const net::PortSlot& slot = connections.slot(slotIndex);
        // Both the callsign and the driver's name must match, so the same callsign under a
        // different driver's name is passed over.
        if (slot.callsign != callsign || slot.driverName != driverName)
            continue;
        // Only terminals on the main screen get the push, but the journal line is written for
        // every matching slot, whatever its screen.
        if (slot.currentMenu == kMainMenu)
            connections.pushToSlot(slotIndex, kNewMessage);
        services.journal.writeJournal(callsign, 0, kMessageJournal);
    }
}

} // namespace taxi
