/*
 * Handles the text requests that drivers send about their ports: a login on the main server port,
 * and a driver closing his own port or leaving the air. A login is read from the text as a port
 * number in parentheses and a password in square brackets. It is checked against per-address
 * lockouts and the connection records. openDriversPort then decides, for every slot serving that
 * port, whether its listener opens, closes its connections or stays shut. The black list, the
 * debtor list, the on-air table and the journal settings all take part, and every outcome is
 * counted in the metrics.
 */
#include "net/connection_commands.h"

#include "core/callsign_lists.h"
#include "core/data_module.h"
#include "core/db/db_error.h"
#include "core/integer_text.h"
#include "core/journal.h"
#include "core/metrics.h"
#include "core/settings.h"
#include "net/connection_service.h"
#include "net/listener.h"
#include "net/protocol_text.h"
#include "net/request_context.h"

namespace taxi::net {

namespace {

const QString kRepeatedLogin = QStringLiteral("закриття порта при повторному запиті вільності порта");
const QString kOtherName =
    QStringLiteral("закриття порта - так як такий таксист попередньо вийшов на звязок під іншим фіо");
const QString kLoginJournal = QStringLiteral("Вхід в систему");
const QString kRefusalJournal = QStringLiteral("Відмова входа в систему (чорний список) !");
const QString kLogoutJournal = QStringLiteral("Вихід з системи");
const QString kOffAirJournal = QStringLiteral("Зняття з ефіра");

using Driver = ConnectionRecordTable::Driver;

// The car of this callsign must be assigned to the driver of this name.
bool carAssignedToDriver(DataModule& data, const Driver& driver) {
    // Matches the callsign's car rows whose driver number equals the number of the named driver,
    // or 0 when no driver has that name; the nonzero check below then rejects that 0 case, so an
    // unknown name never counts as assigned.
    const db::ResultSet cars = data.dispatcherSql.select(
        {QStringLiteral("SELECT TABL_AVTO_POZIVN, TABL_AVTO_NOM_VODIY FROM DANI_AVTO"),
         QStringLiteral(
             "WHERE (TABL_AVTO_POZIVN = ?) AND (TABL_AVTO_NOM_VODIY = (IIF((SELECT TABL_VODIY_NOMER FROM "
             "VODII WHERE TABL_VODIY_FIO = ?) IS NULL, 0, (SELECT TABL_VODIY_NOMER FROM VODII WHERE "
             "TABL_VODIY_FIO = ?))))")},
        {driver.callsign, driver.name, driver.name});
    // Exactly one row is needed: no row, or several rows for the callsign and driver, both count
    // as not assigned.
    return cars.size() == 1 && cars.first()[QStringLiteral("TABL_AVTO_NOM_VODIY")].toInt() != 0;
}

// The port of a driver who no longer has the car stops waiting for a terminal.
void closeIdlePorts(ConnectionService& connections, int port) {
    // Slots are numbered from 1 to driverPortCount inclusive. Only listeners without any
    // connection are stopped; one already holding a terminal keeps it.
    for (int slotIndex = 1; slotIndex <= connections.driverPortCount(); ++slotIndex) {
        Listener& listener = connections.driverListener(slotIndex);
        if (listener.port() == port && listener.isListening() && listener.connectionCount() == 0)
            listener.stopListening();
    }
}

// The login of a driver whose record matched: true when his port was left open for his terminal.
bool openDriversPort(const RequestContext& context, int port, const Driver& driver) {
    Services& services = context.services;
    DataModule& data = services.data;
    ConnectionService& connections = services.connections;

    // ok marks a login that may open the port: not on the black list, with a nonzero callsign and
    // a name. A false ok does not end the login here; the refused cases still reach the slot loop
    // below.
    bool ok = !data.blackList.holds(driver.callsign);
    if (driver.callsign == 0 || driver.name.isEmpty())
        ok = false;
    // An unassigned car ends the login before any slot is touched, whatever ok says.
    if (!carAssignedToDriver(data, driver)) {
        closeIdlePorts(connections, port);
        return false;
    }

    const bool debtor = CallsignList::debtors(services.settings).contains(driver.callsign);
    for (int slotIndex = 1; slotIndex <= connections.driverPortCount(); ++slotIndex) {
        Listener& listener = connections.driverListener(slotIndex);
        if (listener.port() != port)
            continue;
        // A login for a port that already holds a connection closes those connections and does not
        // start or stop the listener, so the terminal comes back to that same listener.
        if (listener.connectionCount() > 0) {
            listener.closeAllConnections();
            context.log(kRepeatedLogin);
            // The terminal connects afresh, from where this login came.
            if (ok && !debtor)
                connections.slot(slotIndex).loginAddress = context.request.peer;
        } else {
            const db::ResultSet onAir =
                data.dispatcherSql.select({QStringLiteral("SELECT * FROM ZADIANI_AVTO"),
                                           QStringLiteral("WHERE (ZAD_AVTO_POZIVNIY = ?)")},
                                          {driver.callsign});
            // When the callsign is on the air, the name in its last row must be this driver's;
            // otherwise only the log is written and the slot keeps its name and address.
            if (!onAir.isEmpty() &&
                onAir.last()[QStringLiteral("ZAD_AVTO_FIO_VODIY")].toText() != driver.name) {
                context.log(kOtherName);
            } else {
                // Only a driver not yet on the air is put on it, and only when the login is
                // accepted and he is no debtor.
                if (onAir.isEmpty() && ok && !debtor)
                    connections.hooks().putOnAir(driver.callsign, driver.name);
                PortSlot& slot = connections.slot(slotIndex);
                slot.driverName = driver.name;
                if (ok && !debtor) {
                    slot.loginAddress = context.request.peer;
                    listener.startListening();
                    context.log(QStringLiteral("Запит на вхід водія № ") + QString::number(slot.callsign));
                    if (services.settings.isOn(keys::VHID_V_SYSTEM))
                        services.journal.writeJournal(driver.callsign, 0, kLoginJournal);
                } else {
                    context.log(QStringLiteral("Відмова водію позивного N[") +
                                QString::number(driver.callsign) +
                                QStringLiteral("], так як він знаходиться в чорному списку !!!"));
                    services.journal.writeJournal(driver.callsign, 0, kRefusalJournal);
                }
            }
        }
        // letTerminalGo runs for the slot when ok is false, or when the driver is a debtor and the
        // listener is listening; an accepted non-debtor, or a debtor whose listener is shut,
        // leaves the slot as it is.
        if (!(ok && (!listener.isListening() || !debtor)))
            connections.letTerminalGo(slotIndex);
    }
    // The answer is read back from the listeners after the loop, so a listener on the port that
    // was already listening before this login also counts as open.
    bool open = false;
    for (int slotIndex = 1; slotIndex <= connections.driverPortCount(); ++slotIndex)
        open = open || (connections.driverListener(slotIndex).port() == port &&
                        connections.driverListener(slotIndex).isListening());
    return open;
}

} // namespace

void login(const RequestContext& context) {
    Services& services = context.services;
    if (context.request.port != services.settings.number(keys::PORT_SERVER))
        return;
    const QString portText = copyBetween(context.request.text, QStringLiteral("("), QStringLiteral(")"));
    const std::optional<int> port = statementNumber(portText);
    if (!port) { // a number too long for any record's port matches none, like a wrong password
        services.metrics.loginRefused();
        return;
    }
    LoginAttempts& attempts = services.connections.loginAttempts();
    const LoginAttempts::Clock::time_point now = LoginAttempts::Clock::now();
    // A locked-out address gets no password check at all, and the attempt is counted apart from
    // refusals.
    if (attempts.isLockedOut(context.request.peer, *port, now)) {
        services.metrics.loginIgnored();
        return;
    }
    const QString password = copyBetween(context.request.text, QStringLiteral("["), QStringLiteral("]"));
    const std::optional<Driver> driver = services.data.recordTable.driverForLogin(*port, password);
    if (!driver) {
        // A wrong password is counted against its address and leaves the port alone: the driver may be
        // waiting on it, or bound to it, and a stranger's guess must not cut him off.
        services.metrics.loginRefused();
        // When noteFailure answers true, the metric counts a lockout begun and the log names the
        // port, the address, the lockout minutes and the number of failures allowed.
        if (attempts.noteFailure(context.request.peer, *port, now)) {
            services.metrics.loginLockoutBegun();
            context.log(
                QStringLiteral("ВХІД ДО ПОРТА %1 З АДРЕСИ %2 ЗУПИНЕНО НА %3 ХВ. ПІСЛЯ %4 НЕВДАЛИХ СПРОБ")
                    .arg(*port)
                    .arg(context.request.peer.toString())
                    .arg(LoginAttempts::kLockout.count())
                    .arg(LoginAttempts::kAllowedFailures));
        }
        return;
    }
    // A matching password is reported to attempts as a success before the port is opened, even
    // when openDriversPort then refuses the login.
    attempts.noteSuccess(context.request.peer, *port);
    // The metric follows whether a listener on the port ends up listening, not merely whether the
    // password matched.
    if (openDriversPort(context, *port, *driver))
        services.metrics.loginAccepted();
    else
        services.metrics.loginRefused();
}

// Nothing here touches the listener or its connections; it logs, and journals the logout only when
// VIHID_Z_SYSTEM is on.
void closePort(const RequestContext& context) {
    const int callsign = context.slot().callsign;
    context.log(QStringLiteral("Водій № ") + QString::number(callsign) +
                QStringLiteral(" сам закрив свій порт"));
    if (context.services.settings.isOn(keys::VIHID_Z_SYSTEM))
        context.services.journal.writeJournal(callsign, 0, kLogoutJournal);
}

void leaveAir(const RequestContext& context) {
    const int callsign = context.slot().callsign;
    // Only the callsign's rows with order number 0 are deleted, so a row that carries a nonzero
    // order number stays on the air.
    context.services.data.dispatcherSql.execute(
        {QStringLiteral("DELETE FROM ZADIANI_AVTO"),
         QStringLiteral("WHERE (ZAD_AVTO_POZIVNIY = ?) AND (ZAD_AVTO_NOMER_ZAMOVL = 0)")},
        {callsign});
    context.log(QStringLiteral("Водій № ") + QString::number(callsign) +
                QStringLiteral(" сам закрив свій порт / дав запит зняти з ефіру (якщо в нього немає активних "
                               "замовлень)"));
    if (context.services.settings.isOn(keys::VIHID_Z_SYSTEM))
        context.services.journal.writeJournal(callsign, 0, kOffAirJournal);
}

} // namespace taxi::net
