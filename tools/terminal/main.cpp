/*
 * A command-line program that plays a driver's terminal against the service. It reads the host,
 * both ports, the password and the reply wait from options, then hands them to a TerminalSession.
 * The order of calls is fixed: log in on the main port, connect to the driver's port, send the
 * requests, then close. The requests come either from the positional arguments or line by line
 * from standard input. The exit status tells apart a main port that cannot be reached (3) from a
 * driver's port that did not open (2).
 */
#include "terminal_session.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

namespace {

const char* const kDescription =
    R"(taxi-gprs-terminal: plays a driver's terminal. It logs in on the service's main
port, connects to the driver's own port, sends the requests given (or typed at the prompt, one a line)
and prints every reply with its Base64 values decoded.

Example: taxi-gprs-terminal --main-port 30000 --port 30011 --password 1111 '@S@' '@PZ7@'

Exit status: 0 after the requests were sent; 2 when the driver's port did not open (the login was
refused, or his port cannot be reached from here); 3 when the main port cannot be reached; 64 when
--main-port or --port is missing.)";

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    // The same answer as the service's, so that an operator can tell which build a script runs.
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(version);
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Service address."),
                                  QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption mainPort(QStringLiteral("main-port"), QStringLiteral("The service's main port."),
                                      QStringLiteral("PORT"));
    const QCommandLineOption driverPort(QStringLiteral("port"), QStringLiteral("The driver's own port."),
                                        QStringLiteral("PORT"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("The driver's password."),
                                      QStringLiteral("PASSWORD"));
    const QCommandLineOption wait(QStringLiteral("wait"), QStringLiteral("Quiet time that ends a reply, ms."),
                                  QStringLiteral("MS"), QStringLiteral("1500"));
    parser.addOptions({host, mainPort, driverPort, password, wait});
    parser.addPositionalArgument(QStringLiteral("requests"),
                                 QStringLiteral("Requests such as @PZ7@ (none: prompt)."));
    // process() itself handles --help, and prints an error and ends the program on an unknown
    // option, before any connection is made.
    parser.process(application);
    if (parser.isSet(version)) {
        std::printf("taxi-gprs-terminal %s (Qt %s)\n", TAXI_GPRS_VERSION, qVersion());
        return 0;
    }

    TerminalOptions options;
    options.host = parser.value(host);
    // A missing or non-numeric value gives 0, which the check below rejects. Larger values wrap
    // when cast, e.g. 65536 becomes 0 and 70000 becomes 4464.
    options.mainPort = quint16(parser.value(mainPort).toUInt());
    options.driverPort = quint16(parser.value(driverPort).toUInt());
    options.password = parser.value(password);
    // A value that is not a number gives 0.
    options.replyWaitMs = parser.value(wait).toInt();
    if (options.mainPort == 0 || options.driverPort == 0) {
        std::fprintf(stderr, "taxi-gprs-terminal: --main-port and --port are required\n");
        return 64;
    }

    QTextStream out(stdout);
    TerminalSession session(options, out);
    // The log-in must succeed first, because the driver's port is only opened by it.
    if (!session.logIn())
        return 3;
    if (!session.connectDriverPort())
        return 2;
    const QStringList requests = parser.positionalArguments();
    if (!requests.isEmpty()) {
        // The requests are sent in the order given on the command line.
        for (const QString& request : requests)
            session.send(request);
    } else {
        // A prompt only for a person at a terminal, not for requests piped in by a script.
        const bool interactive = ::isatty(STDIN_FILENO) != 0;
        const auto prompt = [&] {
            if (interactive)
                out << "> " << Qt::flush;
        };
        QTextStream in(stdin);
        QString line;
        prompt();
        // The loop ends at end of input, whether a pipe closes or the user presses Ctrl-D.
        while (in.readLineInto(&line)) {
            // Blank lines are skipped, and surrounding spaces are dropped so that they never reach
            // the service.
            if (!line.trimmed().isEmpty())
                session.send(line.trimmed());
            prompt();
        }
    }
    // The session is closed only after every request has been sent.
    session.close();
    return 0;
}
