/*
 * Links the service to the network on Linux by running NetworkManager's nmcli as child processes.
 * queryState runs a terse device listing and folds each connected device line into Modem or Lan
 * flags before emitting stateRead. dial brings a named connection up, feeding the password lines
 * on standard input, and emits dialEnded however nmcli ends. Both go through runNmcli, which
 * parents each process to the link, deletes it once it has ended and kills it at its time limit.
 */
#include "push/nmcli_network_link.h"

#include <QProcess>
#include <QTimer>

namespace taxi {

namespace {

// Connected devices of these types set Modem, and every other non-loopback type sets Lan:
// "gsm:connected" gives Modem, "ethernet:connected" gives Lan.
const QStringList kModemDeviceTypes{QStringLiteral("modem"), QStringLiteral("gsm"),  QStringLiteral("cdma"),
                                    QStringLiteral("bt"),    QStringLiteral("adsl"), QStringLiteral("ppp")};
// One password line is written for each of these settings, such as "gsm.password:" followed by the
// password, so the same input fits any of them.
const QStringList kDialUpSettings{QStringLiteral("gsm"), QStringLiteral("cdma"), QStringLiteral("pppoe")};

} // namespace

std::unique_ptr<NetworkLink> makeNetworkLink() {
    return std::make_unique<NmcliNetworkLink>();
}

// Empty output or lines without a colon leave the default State.
NetworkLink::State NmcliNetworkLink::stateOfDevices(const QByteArray& deviceLines) {
    State state;
    for (const QByteArray& line : deviceLines.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString type = text.left(colon);
        // "connected", and "connected (externally)" for a connection made outside NetworkManager.
        if (type == QStringLiteral("loopback") ||
            !text.mid(colon + 1).startsWith(QStringLiteral("connected")))
            continue;
        state.connected = true;
        // Flags accumulate over the lines, so a connected modem beside a connected ethernet device
        // sets both Modem and Lan.
        state.flags |= kModemDeviceTypes.contains(type) ? Modem : Lan;
    }
    return state;
}

void NmcliNetworkLink::runNmcli(const QStringList& arguments, const QByteArray& input, int timeoutMs,
                                const std::function<void(const QByteArray* output)>& ended) {
    auto* nmcli = new QProcess(this);
    // Only standard output is read, so the error output is thrown away rather than kept.
    nmcli->setStandardErrorFile(QProcess::nullDevice());
    // A failed start reports no finish, a crash or a kill both: each way of ending is taken once.
    connect(nmcli, &QProcess::finished, this, [nmcli, ended](int, QProcess::ExitStatus status) {
        // Deleted later rather than now because the process is still emitting this signal; its
        // output stays readable until control returns to the event loop.
        nmcli->deleteLater();
        const QByteArray output = nmcli->readAllStandardOutput();
        ended(status == QProcess::NormalExit ? &output : nullptr);
    });
    connect(nmcli, &QProcess::errorOccurred, this, [nmcli, ended](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        nmcli->deleteLater();
        ended(nullptr);
    });
    // Parented to the process, so the timer goes away with it and cannot fire on a deleted object.
    auto* timeLimit = new QTimer(nmcli);
    timeLimit->setSingleShot(true);
    // A kill ends the process with a crash exit, so ended receives nullptr.
    connect(timeLimit, &QTimer::timeout, nmcli, &QProcess::kill);
    timeLimit->start(timeoutMs);
    nmcli->start(kProgram, arguments);
    if (!input.isEmpty())
        nmcli->write(input);
    // Closing the input lets nmcli reach end of file on /dev/stdin after the password lines;
    // without it the read could wait until the time limit.
    nmcli->closeWriteChannel();
}

void NmcliNetworkLink::queryState() {
    runNmcli({QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("TYPE,STATE"),
              QStringLiteral("device"), QStringLiteral("status")},
             {}, kQueryTimeoutMs, [this](const QByteArray* output) {
                 // A failed, crashed or timed-out query reports an empty State, which reads as not
                 // connected.
                 emit stateRead(output ? stateOfDevices(*output) : State{});
             });
}

QStringList NmcliNetworkLink::dialArguments(const DialRequest& request) {
    QStringList arguments{QStringLiteral("connection"), QStringLiteral("up"), QStringLiteral("id"),
                          request.entryName};
    if (request.withCredentials)
        arguments << QStringLiteral("passwd-file") << QStringLiteral("/dev/stdin");
    return arguments;
}

QByteArray NmcliNetworkLink::passwordLines(const DialRequest& request) {
    QByteArray lines;
    for (const QString& setting : kDialUpSettings)
        lines += (setting + QStringLiteral(".password:") + request.password + QLatin1Char('\n')).toUtf8();
    return lines;
}

void NmcliNetworkLink::dial(const DialRequest& request) {
    // dialEnded is emitted whatever the outcome; whether the link came up is left to the next
    // queryState.
    runNmcli(dialArguments(request), request.withCredentials ? passwordLines(request) : QByteArray(),
             kDialTimeoutMs, [this](const QByteArray*) { emit dialEnded(); });
}

} // namespace taxi
