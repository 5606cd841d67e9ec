#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace taxi {

// What the internet keeper asks of the operating system: what kind of internet connection the computer
// has, and to start dialling a configured connection. Windows answers with its own connected-state query
// and dial-up tool; elsewhere the platform's network manager does. Both run beside the service: the
// operating system's tools may take seconds to answer, and the service's only thread must not wait for
// them, so their answers come back as signals.
class NetworkLink : public QObject {
    Q_OBJECT
public:
    // Kinds of connection as the connected-state query reports them; several may be set at once.
    enum Flag { Modem = 1, Lan = 2, Proxy = 4, ModemBusy = 8 };

    struct State {
        bool connected = false;
        int flags = 0;
    };

    struct DialRequest {
        QString entryName;            // NAME_ZEDNANNYA
        bool withCredentials = false; // ZAPIT_INYA_PASS
        QString userName;             // NET_IMYA
        QString password;             // NET_PASS: never on a command line or in a log
    };

    using QObject::QObject;

    // Starts reading the connected state and returns at once; stateRead follows exactly once, with "not
    // connected" when the query could not be made. It may follow before this returns.
    virtual void queryState() = 0;
    // Starts dialling and returns at once; dialEnded follows exactly once when the dialling has ended,
    // whatever came of it (a later query shows that). It may follow before this returns.
    virtual void dial(const DialRequest& request) = 0;

signals:
    void stateRead(taxi::NetworkLink::State state);
    void dialEnded();
};

// The link of the platform the service runs on.
std::unique_ptr<NetworkLink> makeNetworkLink();

} // namespace taxi
