#pragma once

#include "net/command.h"
#include "net/login_attempts.h"
#include "net/port_slot.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace taxi {
class DataModule;
struct Services;
} // namespace taxi

namespace taxi::net {

class Connection;
class Listener;

// The activity of a driver's connection record, as the dispatchers see it.
inline const QString kActiveRecord = QStringLiteral("АКТИВНИЙ");
inline const QString kInactiveRecord = QStringLiteral("неактивний");

// The port slots, the main port and the driver listeners, and the handling of every
// socket event on them: binding a terminal to its slot, framing what it sends into requests and
// letting it go again.
class ConnectionService : public QObject {
    Q_OBJECT
public:
    // Terminals hang up after their login. A main-port connection still open after this long is not a
    // terminal, whatever it sends, and is closed before such connections can use up the descriptors.
    static constexpr std::chrono::milliseconds kMainPortLifetime{30'000};
    // Simultaneous main-port connections, from one address and in all. A carrier puts hundreds of phones
    // behind one public address, but each holds its main-port connection for a moment only.
    static constexpr int kMaxMainPortConnectionsPerAddress = 256;
    static constexpr int kMaxMainPortConnections = 1024;
    // A monitoring line about refused connections is written at most this often for one port.
    static constexpr std::chrono::milliseconds kRefusalReportInterval{60'000};

    // What the connection service asks of the subsystems above it.
    struct Hooks {
        // Gives a driver whose login was accepted his row on the air, when he has none.
        std::function<void(int callsign, const QString& driverName)> putOnAir;
    };

    // The commands are the terminal protocol's, in its fixed order.
    ConnectionService(Services& services, const CommandTable& commands, QObject* parent = nullptr);
    ~ConnectionService() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks& hooks() const { return m_hooks; }
    const CommandTable& commands() const { return m_commands; }

    // Builds the slots and listeners from the connection records and opens the main port (also known as
    // CREATE_PORT).
    void openPorts();
    // A connection record made while the service runs: one more slot and listener at the end, set up as the
    // build sets them up and not listening until the driver logs in. Returns the new slot's index.
    int addDriverPort(int port, int callsign);
    // The listeners' part of the distribution's stop: every connection dropped without its
    // disconnect handling, every driver listener gone, no driver slots left.
    void dropListeners();

    int driverPortCount() const { return m_driverCount; }
    PortSlot& slot(int index) { return m_slots[index]; }
    const PortSlotTable& slotTable() const { return m_slots; }
    Listener* mainListener() const { return m_mainListener.get(); } // ServerSocket1
    // The listener of a driver slot, 1 to driverPortCount().
    Listener& driverListener(int slotIndex) const { return *m_driverListeners.at(std::size_t(slotIndex)); }

    // The first, or the last, driver listener on that port; 0 when none.
    int firstListenerOnPort(int port) const;
    int lastListenerOnPort(int port) const;
    // Lets a driver's terminal go: every connection of the slot's listener is closed (each runs its
    // disconnect handling) and the port stops listening until the driver logs in again.
    void letTerminalGo(int slotIndex);
    // Sends a notice the terminal did not ask for on the slot's bound connection.
    void pushToSlot(int slotIndex, const QByteArray& bytes);
    // The terminal bound to the slot: the oldest open connection of its listener; null when none.
    Connection* boundConnection(int slotIndex) const;
    // The driver listeners with a terminal connected.
    int boundTerminals() const;

    LoginAttempts& loginAttempts() { return m_loginAttempts; }

    bool offersPending = false;

    // For tests, which cannot wait half a minute.
    void setMainPortLifetime(std::chrono::milliseconds lifetime);

private:
    void attachHandlers(Listener& listener);
    void setUpDriverPort(int slotIndex, int port, int callsign);
    void onGetSocket(Connection* connection);
    void onClientConnect(Connection* connection);
    void onAccept(Connection* connection);
    void onClientWrite(Connection* connection);
    void onClientRead(Connection* connection, const QByteArray& chunk);
    void onClientDisconnect(Connection* connection);
    void onClientError(Connection* connection, int errorCode);
    void onListen(quint16 port);
    void onRefused(quint16 port, const QHostAddress& peer);
    bool mainPortAdmits(const QHostAddress& peer) const;
    bool driverPortAdmits(int slotIndex, const QHostAddress& peer) const;

    void bindTerminal(int slotIndex);
    void releaseTerminalMarks(int slotIndex);
    void closeOverdueMainPortConnections();
    void executeOnSlotsOfPort(Connection& connection, const QByteArray& bytes);
    void log(const QString& line);

    Services& m_services;
    const CommandTable& m_commands;
    Hooks m_hooks;
    std::unique_ptr<Listener> m_mainListener;
    std::vector<std::unique_ptr<Listener>> m_driverListeners; // index 0 stays empty
    PortSlotTable m_slots;
    int m_driverCount = 0;
    std::chrono::milliseconds m_mainPortLifetime{};
    QTimer m_lifetimeSweep;
    LoginAttempts m_loginAttempts;
    struct RefusalReport {
        QElapsedTimer sinceLine;
        int unreported = 0;
    };
    QHash<quint16, RefusalReport> m_refusalReports;
};

} // namespace taxi::net
