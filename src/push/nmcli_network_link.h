#pragma once

#include "push/network_link.h"

#include <QByteArray>
#include <QStringList>
#include <functional>

namespace taxi {

// The link through NetworkManager's command-line tool nmcli, found on the PATH. The connection's password
// reaches nmcli on its standard input, never on its command line, where every user of the computer could
// read it. The link owns the nmcli processes it starts.
class NmcliNetworkLink : public NetworkLink {
public:
    static inline const QString kProgram = QStringLiteral("nmcli");
    // A query that hangs is given up, so that the keeper can ask again: it counts as "not connected".
    static constexpr int kQueryTimeoutMs = 3000;
    // nmcli gives up bringing a connection up after 90 s by itself; this limit only catches a tool that
    // hangs, which would otherwise keep the keeper from ever dialling again.
    static constexpr int kDialTimeoutMs = 120000;

    using NetworkLink::NetworkLink;

    // A connected network device of the modem kind sets Modem, any other (loopback aside) LAN.
    void queryState() override;
    void dial(const DialRequest& request) override;

    static QStringList dialArguments(const DialRequest& request);
    // The lines of nmcli's password file: the password for each kind of dial-up connection. The user name is
    // part of the connection's profile in NetworkManager and cannot be given when it is brought up.
    static QByteArray passwordLines(const DialRequest& request);
    // "TYPE:STATE" lines of "nmcli -t -f TYPE,STATE device status".
    static State stateOfDevices(const QByteArray& deviceLines);

private:
    // Starts nmcli with the arguments and the input, and calls ended once it has ended: with its output
    // after a normal exit, with nothing when it could not start, crashed or was stopped at the time limit.
    void runNmcli(const QStringList& arguments, const QByteArray& input, int timeoutMs,
                  const std::function<void(const QByteArray* output)>& ended);
};

} // namespace taxi
