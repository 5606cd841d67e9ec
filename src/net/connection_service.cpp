/*
 * Turns socket events from the main listener and from one listener per driver slot into log lines,
 * terminal bindings and requests. openPorts builds slot 0 for the main port and slots 1 to n from
 * the connection records, and attachHandlers routes each listener's signals so that each event
 * runs as its own unit on the event runner. An accepted connection on a driver port binds the
 * terminal to its slot: the record is marked active, the connection mark goes on the car model and
 * an offer row is added. Reads are framed into requests that run once for each slot on the port,
 * while disconnects and errors undo the marks. A timer sweeps away main-port connections that
 * outlive the configured lifetime.
 */
#include "net/connection_service.h"

#include "core/data_module.h"
#include "core/db/db_error.h"
#include "core/event_runner.h"
#include "core/integer_text.h"
#include "core/journal.h"
#include "core/metrics.h"
#include "core/monitoring_log.h"
#include "core/service_error.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/text_codec.h"
#include "core/traffic_counters.h"
#include "net/connection.h"
#include "net/dispatcher.h"
#include "net/driver_ports.h"
#include "net/framing.h"
#include "net/held_order.h"
#include "net/listener.h"
#include "net/request.h"

#include <QTimer>

namespace taxi::net {

namespace {
// Logged once for each extra connection that onAccept closes on a driver port.
const QString kWrongSecondConnection =
    QStringLiteral("ТЕЛЕФОН ПОДАВ НЕВІРНУ ЗАЯВКУ НА ПІДКЛЮЧЕННЯ / ПІДКЛЮЧЕНЬ ДО ПОРТА БІЛЬШЕ ОДНОГО");
// Written to the driver's journal by onClientError, and only when the network-failure setting is
// on.
const QString kNetworkFailure = QStringLiteral("ЗБІЙ У ЗВЯЗКУ / СІТЦІ");

QString portText(const Connection* connection) {
    return QString::number(connection->localPort());
}

// Every row on the air for the callsign. bindTerminal reads the order fields from the first row,
// and both bindTerminal and releaseTerminalMarks read the model from the last row.
db::ResultSet carOnAir(DataModule& data, int callsign) {
    return data.dispatcherSql.select(
        {QStringLiteral("SELECT * FROM ZADIANI_AVTO"), QStringLiteral("WHERE (ZAD_AVTO_POZIVNIY = ?)")},
        {callsign});
}

// The car model of the driver's last row on the air; empty without a row.
QString lastCarModel(const db::ResultSet& onAir) {
    return onAir.isEmpty() ? QString() : onAir.last()[QStringLiteral("ZAD_AVTO_MARKA_AVTO")].toText();
}

// Writes the model to every row of the callsign, not only to the last row the model was read from.
void setCarModel(DataModule& data, int callsign, const QString& model) {
    data.dispatcherSql.execute({QStringLiteral("UPDATE ZADIANI_AVTO"),
                                QStringLiteral("SET ZAD_AVTO_MARKA_AVTO = ?"),
                                QStringLiteral("WHERE (ZAD_AVTO_POZIVNIY = ?)")},
                               {model, callsign});
}
} // namespace

// m_slots starts with a single slot, slot 0, which belongs to the main port, and openPorts grows
// it. The sweep's timeout runs on the event runner like a socket event, and setMainPortLifetime is
// what starts the timer.
ConnectionService::ConnectionService(Services& services, const CommandTable& commands, QObject* parent)
    : QObject(parent), m_services(services), m_commands(commands), m_slots(1) {
    connect(&m_lifetimeSweep, &QTimer::timeout, this,
            [this] { m_services.runner.run([this] { closeOverdueMainPortConnections(); }); });
    setMainPortLifetime(kMainPortLifetime);
}

// With the default 30 000 ms the interval is min(15 000, 1000) = 1000 ms, while a 400 ms lifetime
// in a test gives 200 ms. The interval is never above half the lifetime, so a connection is closed
// at most about half a lifetime late.
void ConnectionService::setMainPortLifetime(std::chrono::milliseconds lifetime) {
    m_mainPortLifetime = lifetime;
    // One sweep over the main port's connections now and then instead of a timer for every connection:
    // a flood of connects would otherwise leave hundreds of thousands of timers waiting.
    m_lifetimeSweep.start(std::min(lifetime / 2, std::chrono::milliseconds(1000)));
}

ConnectionService::~ConnectionService() = default;

void ConnectionService::log(const QString& line) {
    m_services.log.append(line);
}

void ConnectionService::attachHandlers(Listener& listener) {
    // Every handler is one event of its own: its errors end it, and what it wrote is committed after it.
    const auto run = [this](auto handler) {
        // run turns a member-function pointer into a slot that takes whatever arguments the signal
        // carries and calls that member inside m_services.runner.run.
        return [this, handler](auto... arguments) {
            m_services.runner.run([&] { (this->*handler)(arguments...); });
        };
    };
    // Each call connects all nine handlers anew, so a listener must pass through here only once or
    // its events would be handled twice.
    connect(&listener, &Listener::getSocket, this, run(&ConnectionService::onGetSocket));
    connect(&listener, &Listener::clientConnect, this, run(&ConnectionService::onClientConnect));
    connect(&listener, &Listener::accept, this, run(&ConnectionService::onAccept));
    connect(&listener, &Listener::clientWrite, this, run(&ConnectionService::onClientWrite));
    connect(&listener, &Listener::clientRead, this, run(&ConnectionService::onClientRead));
    connect(&listener, &Listener::clientDisconnect, this, run(&ConnectionService::onClientDisconnect));
    connect(&listener, &Listener::clientError, this, run(&ConnectionService::onClientError));
    connect(&listener, &Listener::listening, this, run(&ConnectionService::onListen));
    connect(&listener, &Listener::refused, this, run(&ConnectionService::onRefused));
}

void ConnectionService::openPorts() {
    const QString mainPortText = m_services.settings.text(keys::PORT_SERVER);
    const std::optional<int> mainPort = parseInteger(mainPortText);
    // The port setting is checked before anything changes. Text that is not an integer from 1 to
    // 65535, such as "0" or "70000", throws ServiceError and leaves the listeners and slots as
    // they were.
    if (!mainPort || *mainPort <= 0 || *mainPort > 65535)
        throw ServiceError(QStringLiteral("'%1' is not a valid port number").arg(mainPortText));
    // The main listener is made once and then kept. Later calls only move it to the configured
    // port and restart it, which keeps its handlers from being attached a second time.
    if (!m_mainListener) {
        m_mainListener = std::make_unique<Listener>(quint16(*mainPort));
        m_mainListener->setAdmission([this](const QHostAddress& peer) { return mainPortAdmits(peer); });
        attachHandlers(*m_mainListener);
    }
    m_mainListener->setPort(quint16(*mainPort));
    m_mainListener->startListening();
    // A build that fails half-way must not leave the main port open behind an "off" status.
    auto closeMainPort = qScopeGuard([this] { m_mainListener->stopListening(); });

    offersPending = false;
    // m_driverCount stays 0 until every driver listener exists. If reading the records or setting
    // up a port throws, the loops bounded by it see no driver slot at all.
    m_driverCount = 0;
    DataModule& data = m_services.data;
    const QList<DriverPort> ports =
        onePortOneRecord(data.recordTable.portsAndCallsigns(), [this](const QString& line) { log(line); });
    const int count = int(ports.size());
    // Index 0 of both containers belongs to the main port. With three ports both get four entries,
    // and slots 1 to 3 take ports.at(0) to ports.at(2).
    m_driverListeners.resize(std::size_t(count + 1));
    m_slots.resize(count + 1);
    m_slots[0].port = *mainPort;
    // Driver listeners are only created here; startListening is called for the main port alone.
    for (int i = 1; i <= count; ++i)
        setUpDriverPort(i, ports.at(i - 1).port, ports.at(i - 1).callsign);
    m_driverCount = count;
    closeMainPort.dismiss();
}

// Replaces any listener the slot had and clears the slot's per-terminal state, its name and its
// login address. While the login address is empty and the address check is on, driverPortAdmits
// matches no peer.
void ConnectionService::setUpDriverPort(int slotIndex, int port, int callsign) {
    m_driverListeners[std::size_t(slotIndex)] = std::make_unique<Listener>(quint16(port));
    m_driverListeners[std::size_t(slotIndex)]->setAdmission(
        [this, slotIndex](const QHostAddress& peer) { return driverPortAdmits(slotIndex, peer); });
    attachHandlers(*m_driverListeners[std::size_t(slotIndex)]);
    PortSlot& slot = m_slots[slotIndex];
    slot.port = port;
    slot.callsign = callsign;
    slot.reset();
    slot.driverName.clear();
    slot.loginAddress.clear();
}

// The new slot goes right after the last one: with 5 driver slots it takes index 6, and both
// containers grow to 7 entries.
int ConnectionService::addDriverPort(int port, int callsign) {
    const int slotIndex = m_driverCount + 1;
    m_driverListeners.resize(std::size_t(slotIndex + 1));
    m_slots.resize(slotIndex + 1);
    setUpDriverPort(slotIndex, port, callsign);
    m_driverCount = slotIndex;
    return slotIndex;
}

// The main listener stops listening but is kept, so a later openPorts reuses it. The slot table
// keeps its entries; only m_driverCount and the driver listeners go.
void ConnectionService::dropListeners() {
    if (m_mainListener) {
        m_mainListener->stopListening();
        m_mainListener->dropAllConnections();
    }
    for (auto& listener : m_driverListeners) {
        if (listener)
            listener->dropAllConnections();
    }
    m_driverListeners.clear();
    m_driverCount = 0;
}

// first and last differ only when several slots name one port. Requests and errors use the first,
// while onAccept binds the last.
int ConnectionService::firstListenerOnPort(int port) const {
    for (int slotIndex = 1; slotIndex <= m_driverCount; ++slotIndex) {
        if (driverListener(slotIndex).port() == port)
            return slotIndex;
    }
    return 0;
}

int ConnectionService::lastListenerOnPort(int port) const {
    for (int slotIndex = m_driverCount; slotIndex >= 1; --slotIndex) {
        if (driverListener(slotIndex).port() == port)
            return slotIndex;
    }
    return 0;
}

void ConnectionService::letTerminalGo(int slotIndex) {
    Listener& listener = driverListener(slotIndex);
    listener.closeAllConnections();
    listener.stopListening();
}

// Does nothing when no open connection is bound, and a push is counted only when one was actually
// sent.
void ConnectionService::pushToSlot(int slotIndex, const QByteArray& bytes) {
    if (Connection* connection = boundConnection(slotIndex)) {
        connection->send(bytes);
        m_services.metrics.pushSent();
    }
}

Connection* ConnectionService::boundConnection(int slotIndex) const {
    Listener& listener = driverListener(slotIndex);
    for (int i = 0; i < listener.connectionCount(); ++i) {
        // Connections that are listed but no longer open are passed over.
        if (Connection* connection = listener.connection(i); connection->isOpen())
            return connection;
    }
    return nullptr;
}

int ConnectionService::boundTerminals() const {
    int bound = 0;
    for (int slotIndex = 1; slotIndex <= m_driverCount; ++slotIndex)
        bound += driverListener(slotIndex).connectionCount() > 0 ? 1 : 0;
    return bound;
}

void ConnectionService::onGetSocket(Connection*) {
    log(QStringLiteral("ПРОСЛУХОВУВАННЯ СЕРВЕРА > "));
}

void ConnectionService::onClientConnect(Connection* connection) {
    log(QStringLiteral("СПРОБА ПІДКЛЮЧЕННЯ ДО ПОРТА > ") + portText(connection));
}

void ConnectionService::onClientWrite(Connection* connection) {
    log(QStringLiteral("ServerSocket1ClientWrite > ") + portText(connection));
    log(QString(29, QLatin1Char(' ')));
}

void ConnectionService::onListen(quint16 port) {
    log(QStringLiteral("ДО СПИСКА ДОДАНИЙ ПОРТ > ") + QString::number(port));
}

bool ConnectionService::mainPortAdmits(const QHostAddress& peer) const {
    // Both limits count open connections only. The 1025th simultaneous connection, or the 257th
    // from one address, is not admitted.
    return m_mainListener->openConnectionCount() < kMaxMainPortConnections &&
           m_mainListener->openConnectionsFrom(peer) < kMaxMainPortConnectionsPerAddress;
}

// A driver's port is his alone: whoever connects from another address than his login came from is a
// stranger trying to act in his name, and is let go before anything he sends is read.
bool ConnectionService::driverPortAdmits(int slotIndex, const QHostAddress& peer) const {
    // With the address check setting off, any peer is let in. The V4-mapped conversion makes a
    // peer seen as an IPv6-mapped IPv4 address equal to the same plain IPv4 login address.
    if (!m_services.settings.isOn(keys::PORT_ADRESA_VHODU))
        return true;
    return peer.isEqual(m_slots[slotIndex].loginAddress, QHostAddress::ConvertV4MappedToIPv4);
}

void ConnectionService::onRefused(quint16 port, const QHostAddress& peer) {
    // A refusal counts as crowding on the main port and as a stranger on any other port.
    const bool mainPort = m_mainListener && port == m_mainListener->port();
    m_services.metrics.connectionRefused(mainPort ? Metrics::Refusal::Crowded : Metrics::Refusal::Stranger);
    // A stranger knocking all night must not bury the log: one line a minute for a port, with the count.
    RefusalReport& report = m_refusalReports[port];
    ++report.unreported;
    // Example: 40 refusals in the first minute on one port. The first writes a line with count 1,
    // the next 39 are only counted, and the next refusal after 60 s writes a line with count 40.
    // The peer shown is always the latest one.
    if (report.sinceLine.isValid() && report.sinceLine.elapsed() < kRefusalReportInterval.count())
        return;
    report.sinceLine.start();
    const QString count = QString::number(std::exchange(report.unreported, 0));
    log((mainPort ? QStringLiteral("ЗАБАГАТО ПІДКЛЮЧЕНЬ ДО ГОЛОВНОГО ПОРТА > ")
                  : QStringLiteral("ВІДХИЛЕНО ПІДКЛЮЧЕННЯ З ЧУЖОЇ АДРЕСИ > ")) +
        QString::number(port) + QStringLiteral(" (") + peer.toString() + QStringLiteral("), відхилено: ") +
        count);
}

void ConnectionService::onAccept(Connection* connection) {
    const int port = connection->localPort();
    const int slotIndex = lastListenerOnPort(port);
    log(QStringLiteral("ПОРТ ПІДКЛЮЧИВСЯ ДО СЕРВЕРА > ") + portText(connection));
    // The main port, and ports with no driver slot, are only logged.
    if (port == m_slots[0].port || slotIndex == 0)
        return;
    Listener& listener = driverListener(slotIndex);
    // A terminal is bound only while it is the listener's sole connection. Every second or later
    // connection is then closed and logged, leaving the first one in place.
    if (listener.connectionCount() <= 1)
        bindTerminal(slotIndex);
    const int count = listener.connectionCount();
    for (int i = 1; i < count; ++i) {
        listener.closeConnection(i);
        log(kWrongSecondConnection);
    }
    log(QStringLiteral("кіл. підк. = ") + QString::number(listener.connectionCount()));
}

void ConnectionService::closeOverdueMainPortConnections() {
    if (!m_mainListener)
        return;
    // Collected first: each close runs its disconnect handling, and the list stays as it is until then.
    QList<Connection*> overdue;
    for (int i = 0; i < m_mainListener->connectionCount(); ++i) {
        Connection* connection = m_mainListener->connection(i);
        if (connection->isOpen() && connection->sinceAccepted() >= m_mainPortLifetime)
            overdue.append(connection);
    }
    for (Connection* connection : std::as_const(overdue)) {
        // The line distinguishes connections that framed at least one full request from those that
        // never did.
        log((connection->hasSentCompleteRequest() ? QStringLiteral("ЗАКРИТО ЗАДОВГЕ ПІДКЛЮЧЕННЯ > ")
                                                  : QStringLiteral("ЗАКРИТО ПІДКЛЮЧЕННЯ БЕЗ ЗАПИТУ > ")) +
            portText(connection));
        connection->close();
    }
}

void ConnectionService::bindTerminal(int slotIndex) {
    DataModule& data = m_services.data;
    PortSlot& slot = m_slots[slotIndex];

    // A terminal may come back to its port after an orderly close without a new login. The close took
    // the name the login had given the slot; without it the record would read "неактивний" while the
    // terminal is bound, and every request would run under an empty name (no messages, stand rows and
    // orders written nameless). The name is the record's, as the login took it.
    if (slot.driverName.isEmpty())
        slot.driverName = data.recordTable.nameOf(slot.port, slot.callsign);
    data.recordTable.setActivity(slot.driverName, kActiveRecord);

    // The connection mark is added only once. A model that already holds it is left as it is, so a
    // rebind does not stack marks.
    const QString model = lastCarModel(carOnAir(data, slot.callsign));
    if (!model.contains(DataModule::kConnectionMark))
        setCarModel(data, slot.callsign, DataModule::kConnectionMark + model);

    // Read again after the update, so the slot takes the fields as they now stand. With no row on
    // the air every field is null.
    const db::ResultSet onAir = carOnAir(data, slot.callsign);
    const auto field = [&](const char* column) {
        return onAir.isEmpty() ? db::Field::null() : onAir.first()[QLatin1String(column)];
    };
    slot.refusalCount = 0;
    slot.standPosition = field("ZAD_AVTO_CHAS_ZAMOVL").toText();
    slot.orderNumber = field("ZAD_AVTO_NOMER_ZAMOVL").toInt();
    // orderTime is set to now only when ZAD_AVTO_ZADIANIST reads 0; otherwise it is not touched
    // here.
    if (field("ZAD_AVTO_ZADIANIST").toInt() == 0)
        slot.orderTime = QDateTime::currentDateTime();
    slot.standName = field("ZAD_AVTO_VULICA").toText();

    // A nonzero order number must name an existing order. A missing one throws ServiceError, which
    // ends this event before the offer row is added and the menu is cleared.
    if (slot.orderNumber != 0) {
        const db::ResultSet orders = data.dispatcherSql.select(
            {QStringLiteral("SELECT * FROM ZAMOVLENNIA"), QStringLiteral("WHERE (ZAMOVL_NUMBER = ?)")},
            {slot.orderNumber});
        if (orders.isEmpty())
            throw ServiceError(QStringLiteral("Замовлення № %1 не знайдено").arg(slot.orderNumber));
        loadHeldOrder(slot, orders.first());
    }

    try {
        // Only a database error is caught here. Closing connection 0 sends the terminal through
        // its disconnect handling.
        data.offerRows.add(slot.callsign, slot.orderNumber, slotIndex);
    } catch (const db::DbError&) {
        // Without its offer row the terminal could never be given an order: it has to connect afresh.
        driverListener(slotIndex).closeConnection(0);
    }
    slot.currentMenu.clear();
}

void ConnectionService::onClientRead(Connection* connection, const QByteArray& chunk) {
    // Every chunk counts as incoming traffic before framing, keep-alives included.
    m_services.counters.addIncoming(chunk.size());
    frameChunk(chunk, connection->requestBuffer(), [this, connection](const QByteArray& request) {
        // Marking the connection here lets the lifetime sweep choose its log line. A keep-alive is
        // marked and then not executed.
        connection->noteCompleteRequest();
        if (!isKeepAlive(request))
            executeOnSlotsOfPort(*connection, request);
        // A handler that closed this very connection ends its stream: the rest goes with it.
        return connection->isOpen() ? AfterRequest::GoOn : AfterRequest::Stop;
    });
}

void ConnectionService::executeOnSlotsOfPort(Connection& connection, const QByteArray& bytes) {
    const int port = connection.localPort();
    // The text is decoded from Windows-1251, and slotIndex is the port's first driver slot, which
    // is 0 on the main port or on any port without a slot.
    const Request request{fromWin1251(bytes), &connection, port, connection.peerAddress(),
                          firstListenerOnPort(port)};
    // Two records may share a port: the request runs once for every slot of the port.
    for (int s = 0; s <= m_driverCount; ++s) {
        // Slot 0 matches only on the main port. Each matching slot runs the same Request as a
        // separate unit, so with two slots on one port every command runs twice.
        if (m_slots[s].port == port)
            m_services.runner.runAsUnit([&] { executeRequest(m_services, m_commands, request); });
    }
}

void ConnectionService::onClientDisconnect(Connection* connection) {
    const int port = connection->localPort();
    log(QStringLiteral("ПОРТ ВІДКЛЮЧИВСЯ > ") + portText(connection));
    for (int slotIndex = 1; slotIndex <= m_driverCount; ++slotIndex) {
        // A slot is released only when its listener lists exactly one connection at this point;
        // with two listed, nothing is released. Every slot on the port that meets the test is
        // released.
        if (driverListener(slotIndex).port() == port && driverListener(slotIndex).connectionCount() == 1) {
            m_slots[slotIndex].reset();
            releaseTerminalMarks(slotIndex);
        }
    }
}

// Undoes bindTerminal: the record goes inactive under the slot's name, the mark is stripped from
// the last model and the driver's offer rows are removed. Clearing the name makes the next bind
// look it up from the record again.
void ConnectionService::releaseTerminalMarks(int slotIndex) {
    DataModule& data = m_services.data;
    PortSlot& slot = m_slots[slotIndex];

    data.recordTable.setActivity(slot.driverName, kInactiveRecord);
    slot.driverName.clear();

    const QString model = lastCarModel(carOnAir(data, slot.callsign));
    if (model.contains(DataModule::kConnectionMark))
        setCarModel(data, slot.callsign, DataModule::withoutConnectionMark(model));
    data.offerRows.removeOfDriver(slot.callsign);
}

void ConnectionService::onClientError(Connection* connection, int /*errorCode*/) {
    log(QStringLiteral("ПОМИЛКА ПОРТА > ") + portText(connection));
    // Only the first slot of the port is handled.
    const int slotIndex = firstListenerOnPort(connection->localPort());
    if (slotIndex == 0)
        return;
    if (m_services.settings.isOn(keys::ZBIY_SITKA))
        m_services.journal.writeJournal(m_slots[slotIndex].callsign, 0, kNetworkFailure);
    // Unlike a disconnect, this closes every connection of the listener and stops it listening.
    // The slot is then reset and released even if more connections were open.
    letTerminalGo(slotIndex);
    m_slots[slotIndex].reset();
    releaseTerminalMarks(slotIndex);
}

} // namespace taxi::net
