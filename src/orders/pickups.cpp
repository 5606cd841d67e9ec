/*
 * Handles a driver's pick-up request: his terminal names a client he has taken on the way.
 * createPickUp reads the client code from between the request's parentheses and checks that it is
 * all digits, non-zero and known in KLIENT. It then records an order, counts the ride for the
 * client, and moves the driver to the end of the free pool in both the database and the slot.
 * Last, it refreshes the terminal's screen when needed, logs the request and writes the journal.
 * Every database statement runs through data.dispatcherSql.
 */
#include "orders/pickups.h"

#include "core/data_module.h"
#include "core/date_time_text.h"
#include "core/integer_text.h"
#include "core/journal.h"
#include "core/services.h"
#include "core/settings.h"
#include "net/protocol_text.h"
#include "net/request_context.h"
#include "orders/drivers_on_air.h"

#include <QDateTime>
#include <QSet>

namespace taxi {

namespace {

const QString kPickUpJournal = QStringLiteral("Створення підсадки у водія");
// The code is bound in brackets, so "[7]" matches a KLIENT_DODATKOVO holding "[7]" but not one
// holding "[17]". A code written as "00007" is searched as "[00007]" and does not match "[7]".
const QString kByClient = QStringLiteral("WHERE KLIENT_DODATKOVO LIKE '%' || ? || '%'");
// Only his free rows that carry the terminal's mark move; rows without it are left to the dispatchers.
const QString kConnectedFreeRows = QStringLiteral("(ZAD_AVTO_NOMER_ZAMOVL=0) AND (ZAD_AVTO_POZIVNIY = ?) AND "
                                                  "(ZAD_AVTO_MARKA_AVTO LIKE '%' || '{GPRS}' || '%')");

// The menus whose screens show the driver's stand and queue number.
const QSet<QString> kMenusShowingTheStand{QStringLiteral("MAIN"),     QStringLiteral("POTIK"),
                                          QStringLiteral("STOYANKI"), QStringLiteral("PIDSADKA"),
                                          QStringLiteral("NEWS"),     QStringLiteral("ZVIT")};

// The client's code as the terminal wrote it, when it is a number: it is looked up as written ("00007")
// and stored as its value.
std::optional<int> clientCodeValue(const QString& code) {
    if (code.isEmpty())
        return std::nullopt;
    // Checking the digits first rejects text that a number parser might still accept, such as
    // "-5", "+5" or " 7".
    for (const QChar c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return parseInteger(code);
}

bool clientExists(DataModule& data, const QString& bracketedCode) {
    return !data.dispatcherSql.select({QStringLiteral("select * from KLIENT"), kByClient}, {bracketedCode})
                .isEmpty();
}

void recordPickUpOrder(DataModule& data, int clientCode, const net::PortSlot& slot) {
    // One clock reading feeds the date and the time. left(5) keeps hours and minutes, so
    // "14:05:33" is stored as "14:05".
    const QDateTime now = QDateTime::currentDateTime();
    const QString date = databaseDate(now.date());
    const QString time = databaseTime(now.time()).left(5);
    // The parameters bind in order: client code, then the date and time twice, filling both the
    // acceptance and the closing columns, then the callsign and the driver's name. The order
    // number comes from the GENIDZAMOVL generator.
    data.dispatcherSql.execute(
        {QStringLiteral("INSERT INTO ZAMOVLENNIA"),
         QStringLiteral("(ZAMOVL_NUMBER, ZAMOVL_NOMER_KLIENT, ZAMOVL_POCHAT_PUNKT, ZAMOVL_PUNKT_PRIZHACH, "
                        "ZAMOVL_SUMA_ROZRAHUNK, ZAMOVL_BALANS_KLIENTA, ZAMOVL_OPLATA_BALANSOM, "
                        "ZAMOVL_PRIYOM_ZAMOVL, "),
         QStringLiteral("ZAMOVL_ROZDACHA_ZAMOVL, ZAMOVL_DATA_PRIYOMA, ZAMOVL_CHAS_PRIYOMA, "
                        "ZAMOVL_DATA_ZAKR_ZAMOVL, ZAMOVL_CHAS_ZAKR_ZAMOVL, ZAMOVL_POZIVNIY, ZAMOVL_FIO_TAXI, "
                        "ZAMOVL_BEZKOSHTOVN, ZAMOVL_STATUS_ZAMOVL, ZAMOVL_PRICHINA_DELETE)"),
         QStringLiteral("VALUES (GEN_ID(GENIDZAMOVL, 1), "),
         QStringLiteral(" ?, 'підсадка', 'підсадка', 0, 0, 0, 'GPRS', 'GPRS', ?, ?, ?, ?, ?, ?, 'HI', 1, "
                        "'НЕ ЗАДАНО')")},
        {clientCode, date, time, date, time, slot.callsign, slot.driverName});
}

// The pick-up is a paid ride of the client; enough of them earn a free one.
void countTheRideForTheClient(DataModule& data, const QString& bracketedCode) {
    data.dispatcherSql.execute({QStringLiteral("UPDATE KLIENT"),
                                QStringLiteral("SET KLIENT_KIL_VIKLIK = KLIENT_KIL_VIKLIK + 1 "), kByClient},
                               {bracketedCode});
    const db::ResultSet firm = data.dispatcherSql.select(
        {QStringLiteral("SELECT  FIRMA_KIL_DLIA_BEZKOCHT_POIZDKI  FROM DANI_FIRMI")});
    // When DANI_FIRMI has no row or holds 0, only the ride count rises and no free ride is ever
    // earned.
    const int threshold = firm.isEmpty() ? 0 : firm.first().at(0).toInt();
    if (threshold == 0)
        return;
    // Only a client whose count has reached the threshold is reset. With a threshold of 5, a count
    // that rises from 4 to 5 becomes 0 and earns one free ride; a count of 3 rising to 4 is left
    // alone.
    data.dispatcherSql.execute({QStringLiteral("UPDATE KLIENT"),
                                QStringLiteral("SET KLIENT_KIL_VIKLIK = 0, "),
                                QStringLiteral("    KLIENT_KIL_FREE_VIKLIK = KLIENT_KIL_FREE_VIKLIK + 1 "),
                                kByClient, QStringLiteral("  and (KLIENT_KIL_VIKLIK >= ?)")},
                               {bracketedCode, threshold});
}

// Busy with the passenger, the driver leaves his other stands and queues up last in the pool.
void moveToTheEndOfThePool(DataModule& data, net::PortSlot& slot) {
    // The delete runs only when the slot has a stand. It keeps the driver's row at that stand so
    // the update below can move it. With no stand, nothing is deleted and every one of his marked
    // free rows is moved.
    if (!slot.standName.isEmpty()) {
        data.dispatcherSql.execute({QStringLiteral("DELETE FROM ZADIANI_AVTO"),
                                    QStringLiteral("WHERE (ZAD_AVTO_VULICA <> ?) AND ") + kConnectedFreeRows},
                                   {slot.standName, slot.callsign});
    }
    // The queue number is taken before the update and written both to the rows and to the slot, so
    // the database and the slot show the same place.
    const QString queueNumber = nextQueueNumber(data, kFreeInPool, {});
    data.dispatcherSql.execute(
        {QStringLiteral("UPDATE ZADIANI_AVTO"), QStringLiteral("SET ZAD_AVTO_VULICA = '[]{}', "),
         QStringLiteral("    ZAD_AVTO_CHAS_ZAMOVL = ? "), QStringLiteral("WHERE ") + kConnectedFreeRows},
        {queueNumber, slot.callsign});
    slot.standName = QStringLiteral("[]{}");
    slot.standPosition = queueNumber;
}

} // namespace

void createPickUp(const net::RequestContext& context) {
    Services& services = context.services;
    DataModule& data = services.data;
    const QString code = net::copyBetween(context.request.text, QStringLiteral("("), QStringLiteral(")"));
    const std::optional<int> clientCode = clientCodeValue(code);
    const QString bracketedCode = QLatin1Char('[') + code + QLatin1Char(']');
    // Short-circuiting runs the KLIENT lookup only for a non-zero numeric code. Every rejected
    // request ends here with no reply and no log.
    if (!clientCode || *clientCode == 0 || !clientExists(data, bracketedCode))
        return;

    net::PortSlot& slot = context.slot();
    recordPickUpOrder(data, *clientCode, slot);
    countTheRideForTheClient(data, bracketedCode);
    moveToTheEndOfThePool(data, slot);
    // The refresh is sent only while the terminal shows a menu that displays the stand and queue
    // number.
    if (kMenusShowingTheStand.contains(slot.currentMenu))
        context.reply(QStringLiteral("<Action>RefleshDataZam</Action>"));
    context.log(QStringLiteral("Створення підсадки на клієнта ") + code + QStringLiteral("   водієм № ") +
                QString::number(slot.callsign));
    // The journal entry is written only when the PIDSADKA setting is on; the log line above is
    // written every time.
    if (services.settings.isOn(keys::PIDSADKA))
        services.journal.writeJournal(slot.callsign, 0, kPickUpJournal);
}

} // namespace taxi
