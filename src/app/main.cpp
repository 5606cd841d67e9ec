/*
 * Entry point of taxi-gprs. It chooses between the records subcommand, a headless run and the
 * operator window by reading the raw arguments, because the kind of Qt application object depends
 * on that choice and has to exist before QCommandLineParser can run. After the options are parsed
 * and the working folder is entered, a headless run takes the single-instance lock, builds the
 * Service around a HeadlessOperator, serves metrics when asked and returns whatever
 * HeadlessFront::run returns. Without --headless, runGuiFront gets the lock, the start flag and
 * the metrics endpoint.
 */
#include "app/gui_front.h"
#include "app/headless_front.h"
#include "app/metrics_server.h"
#include "app/open_files_limit.h"
#include "app/records_command.h"
#include "app/service.h"
#include "app/termination_signals.h"
#include "core/single_instance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// metrics stays empty when --metrics was not given.
struct Options {
    bool headless = false;
    bool start = false;
    QString workdir;
    std::optional<taxi::MetricsEndpoint> metrics;
};

const char* const kDescription = R"(taxi-gprs: the connection service between taxi drivers' terminals and the
dispatchers' Firebird database, with its operator window.

The working folder holds SETSERVER.INI (the settings: where the dispatcher database is, the main port,
the rules), the service's own database TAXI_GPRS.FDB (created on the first start) and the saved monitoring
logs (MONITORYNG_*.txt).

Without --headless the operator's window opens. Headless, the monitoring log goes to standard output,
messages for the operator to standard error, questions are answered Yes, and SIGTERM or SIGINT stop the
distribution and end the program. With --start, a dispatcher database server that does not answer yet is
waited for (a try every few seconds). SIGHUP lets go of the statements kept prepared, before an
administrator changes the dispatcher database's tables.

Exit status: 0 after a normal end; 1 when a second copy is refused or the working folder cannot be
entered; 2 when --start could not start the distribution; 3 when the dispatcher database was lost while
distributing.

The drivers' connection records without a window: taxi-gprs records --help.)";

// Options that only print: answered without a window, so they work on a server with no display.
bool onlyPrints(int argc, char* argv[]) {
    // Every argument is scanned, and only exact spellings match. Help or version then needs only a
    // QCoreApplication, so it works on a server with no display.
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"--help", "-h", "-?", "--help-all", "--version", "-v"}) {
            if (qstrcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

Options parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(version);
    const QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("Run without a window."));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Press the start button once start-up is done."));
    const QCommandLineOption workdir(
        QStringLiteral("workdir"),
        QStringLiteral("Working folder (settings, databases, logs); default: the "
                       "program's folder."),
        QStringLiteral("DIR"));
    const QCommandLineOption metrics(
        QStringLiteral("metrics"),
        QStringLiteral("Serve the service's metrics for Prometheus at http://ADDRESS:PORT/metrics "
                       "(off by default; an IPv4 address, e.g. 127.0.0.1:9464)."),
        QStringLiteral("ADDRESS:PORT"));
    parser.addOptions({headless, start, workdir, metrics});
    parser.process(arguments);
    // Version is answered here with status 0, before any folder, lock or database is touched.
    // QCommandLineParser::process itself prints the help, and it ends the program on --help or an
    // unknown option.
    if (parser.isSet(version)) {
        std::printf("taxi-gprs %s (Qt %s)\n", TAXI_GPRS_VERSION, qVersion());
        std::exit(0);
    }
    Options options{parser.isSet(headless), parser.isSet(start), parser.value(workdir), std::nullopt};
    // A malformed ADDRESS:PORT ends the program with status 1, before the working folder is
    // entered.
    if (parser.isSet(metrics)) {
        options.metrics = taxi::MetricsEndpoint::parse(parser.value(metrics));
        if (!options.metrics) {
            std::fprintf(stderr,
                         "taxi-gprs: --metrics wants an IPv4 address and a port, ADDRESS:PORT, not %s\n",
                         qPrintable(parser.value(metrics)));
            std::exit(1);
        }
    }
    return options;
}

} // namespace

int main(int argc, char* argv[]) {
    // The records subcommand is recognised only as the first argument, and it runs under a plain
    // QCoreApplication. Its result becomes the exit status.
    if (argc > 1 && qstrcmp(argv[1], "records") == 0) {
        const QCoreApplication application(argc, argv);
        return taxi::runRecordsCommand(QCoreApplication::arguments());
    }
    const bool noWindow = onlyPrints(argc, argv);
    // --headless is read from argv directly because the application class must be chosen first;
    // parseOptions reads the same flag again later.
    const bool headless = [&] {
        for (int i = 1; i < argc; ++i) {
            if (qstrcmp(argv[i], "--headless") == 0)
                return true;
        }
        return false;
    }();
    taxi::raiseOpenFilesLimit();
    // This is called before the application object is created, and only for the headless run,
    // whose HeadlessFront::run listens to TerminationSignals.
    if (headless)
        taxi::TerminationSignals::reserveForMainThread();
    std::unique_ptr<QCoreApplication> application = headless || noWindow
                                                        ? std::make_unique<QCoreApplication>(argc, argv)
                                                        : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(
        QStringLiteral("Сервіс роздач зєднань GPRS/JAVA \"Korvent - TAXI\" ver 2.4"));
    const Options options = parseOptions(QCoreApplication::arguments());
    // After setCurrent, the settings file, the databases and the logs opened by relative name are
    // found in this folder.
    const QString workdir =
        options.workdir.isEmpty() ? QCoreApplication::applicationDirPath() : options.workdir;
    if (!QDir::setCurrent(workdir)) {
        std::fprintf(stderr, "taxi-gprs: cannot enter the working folder %s\n", qPrintable(workdir));
        return 1;
    }

    // The lock object lives for all of main, so it is held for the whole run; the window front
    // receives it to acquire it itself.
    taxi::SingleInstance instance;
    if (headless) {
        taxi::HeadlessOperator op;
        // A refused second copy ends with status 1 before any Service is built.
        if (!instance.acquire()) {
            op.inform(taxi::SingleInstance::kSecondCopyRefused);
            return 1;
        }
        taxi::Service service(op);
        taxi::MetricsServer metrics(service.metrics);
        // serve receives the optional endpoint even when --metrics was not given; a false result
        // ends the program with status 1.
        if (!metrics.serve(options.metrics, op))
            return 1;
        taxi::HeadlessFront front(service);
        // front, metrics, service, op and instance are destroyed in that order when this returns,
        // so the lock is released last.
        return front.run(options.start);
    }
    return taxi::runGuiFront(instance, options.start, options.metrics);
}
