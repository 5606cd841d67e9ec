#include "core/metrics.h"
#include "support/fake_terminal.h"
#include "support/metrics_page.h"
#include "support/program.h"
#include "support/service_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace taxi::test;

namespace {

const QString kSecondCopyRefused =
    QStringLiteral("Немає можливості відкриття більше однієї копії програми !!!");
const QString kNoConnection =
    QStringLiteral("Немає можливості запустити роздачі, так як немає зєднання з базою данних !!!");
const QString kDatabaseLost = QStringLiteral("НЕМАЄ  ЗВЯЗКУ З БАЗОЮ (можливо пропала сітка або т.і.)");
const QString kWaitingForServer = QStringLiteral("СЕРВЕР БАЗИ ДИСПЕТЧЕРІВ НЕ ВІДПОВІДАЄ - ЧЕКАЮ НА НЬОГО");
const QString kWaitingBegins =
    kWaitingForServer + QStringLiteral(" (нова спроба кожні 5 сек., чекаю вже 0 хв.)");
const QString kSettingsDatabaseFailed =
    QStringLiteral("Помилка в створені бази даних налаштувань зєднань TAXI_GPRS.FDB");

// Reads the descriptor until the text has come, the writer has closed it, or the time is up.
bool readUntil(int descriptor, const QString& text, int timeoutMs = 15000) {
    const QByteArray wanted = text.toUtf8();
    QByteArray received;
    const QDeadlineTimer deadline(timeoutMs);
    while (!received.contains(wanted) && !deadline.hasExpired()) {
        pollfd readable{descriptor, POLLIN, 0};
        if (::poll(&readable, 1, int(deadline.remainingTime())) <= 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got <= 0)
            break;
        received.append(buffer, got);
    }
    return received.contains(wanted);
}

int statusOf(QNetworkAccessManager& http, const QNetworkRequest& request, const QByteArray& verb,
             QByteArray* body = nullptr) {
    QNetworkReply* reply = http.sendCustomRequest(request, verb);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(10000))
        return -1;
    if (body)
        *body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

QString scrape(QNetworkAccessManager& http, const QUrl& address) {
    QByteArray body;
    if (statusOf(http, QNetworkRequest(address), "GET", &body) != 200)
        return QString();
    return QString::fromUtf8(body);
}

// What the kernel says of a running process: its resident memory and its threads.
struct ProcessFigures {
    qint64 residentKiB = 0;
    int threads = 0;

    static ProcessFigures of(qint64 processId) {
        QFile status(QStringLiteral("/proc/%1/status").arg(processId));
        ProcessFigures figures;
        if (!status.open(QIODevice::ReadOnly))
            return figures;
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 2 && fields.at(0) == "VmRSS:")
                figures.residentKiB = fields.at(1).toLongLong();
            else if (fields.size() >= 2 && fields.at(0) == "Threads:")
                figures.threads = fields.at(1).toInt();
        }
        return figures;
    }

    // The figures once the process has settled: the Firebird engine starts its threads and fills its
    // caches during the first seconds, which is not what is measured after.
    static ProcessFigures settled(qint64 processId) {
        ProcessFigures last = of(processId);
        int steady = 0;
        QElapsedTimer waited;
        waited.start();
        while (steady < 4 && waited.elapsed() < 20000) {
            QTest::qWait(500);
            const ProcessFigures now = of(processId);
            const bool same =
                now.threads == last.threads && std::abs(now.residentKiB - last.residentKiB) < 256;
            steady = same ? steady + 1 : 0;
            last = now;
        }
        return last;
    }

    ProcessFigures highest(const ProcessFigures& other) const {
        return {std::max(residentKiB, other.residentKiB), std::max(threads, other.threads)};
    }
};

// A client connection of plain sockets that sends what a misbehaving client would, never blocking, and
// notices when the server closes it.
class RawConnection {
public:
    RawConnection() = default;
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    bool open(quint16 port, const QByteArray& start) {
        m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_descriptor < 0 ||
            ::connect(m_descriptor, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
            return false;
        ::fcntl(m_descriptor, F_SETFL, O_NONBLOCK);
        m_unsent = start;
        return true;
    }

    // Reads what the server sent, then writes what is due: the start, then filler up to the total given,
    // or one byte more when dripping.
    void pump(qint64 total, bool drip) {
        char buffer[4096];
        while (!m_closed) {
            const ssize_t got = ::recv(m_descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                continue; // an error page, if any, is not what is checked
            m_closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        static const QByteArray filler(64 * 1024, 'a');
        if (m_unsent.isEmpty() && drip)
            m_unsent = "a";
        while (!m_closed && (!m_unsent.isEmpty() || m_sent < total)) {
            const QByteArray& chunk = m_unsent.isEmpty() ? filler : m_unsent;
            const ssize_t written =
                ::send(m_descriptor, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written < 0) {
                m_closed = errno != EAGAIN && errno != EWOULDBLOCK;
                break;
            }
            m_sent += written;
            if (!m_unsent.isEmpty())
                m_unsent.remove(0, written);
        }
    }

    bool closed() const { return m_closed; }
    qint64 sent() const { return m_sent; }

private:
    int m_descriptor = -1;
    QByteArray m_unsent;
    qint64 m_sent = 0;
    bool m_closed = false;
};

} // namespace

// The headless service as outside tools see it: the real program, its exit statuses, its stdout and
// stderr, its signals and the dispatcher database rows it leaves behind.
class HeadlessTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServiceFolder> m_folder;
    std::unique_ptr<QTemporaryDir> m_tempFolder;

    void prepareFolder(const QMap<QString, QString>& settings = {}) {
        m_folder = std::make_unique<ServiceFolder>();
        m_folder->writeSettings(settings);
        m_folder->createSettingsDatabase();
    }

    std::unique_ptr<Program> service() {
        return std::make_unique<Program>(QStringLiteral("/src/app/taxi-gprs"), m_tempFolder->path());
    }

    QStringList headlessArguments(bool pressStart = true, const QStringList& extra = {}) const {
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--workdir"), m_folder->path()};
        arguments += extra;
        if (pressStart)
            arguments.append(QStringLiteral("--start"));
        return arguments;
    }

    // The service distributing, with the driver's terminal logged in and bound to his port.
    void startAndBind(Program& running, FakeTerminal& phone, int callsign, const QStringList& extra = {}) {
        QVERIFY(running.start(headlessArguments(true, extra)));
        QVERIFY2(running.waitForOutputLine(
                     QStringLiteral("ДО СПИСКА ДОДАНИЙ ПОРТ > %1").arg(m_folder->mainPort())),
                 running.transcript());
        sendLogin(m_folder->mainPort(), m_folder->driver(callsign).port, QStringLiteral("1111"));
        QVERIFY2(running.waitForOutputLine(QStringLiteral("Запит на вхід водія № %1").arg(callsign)),
                 running.transcript());
        QVERIFY(phone.connectTo(m_folder->driver(callsign).port));
        QVERIFY2(running.waitForOutputLine(QStringLiteral("кіл. підк. = 1")), running.transcript());
        QTRY_COMPARE(m_folder->offerRows(), 1);
        QCOMPARE(m_folder->markedCars(), 1);
    }

    // The statements the service's connection to the dispatcher database holds prepared on the server.
    int statementsOfTheService() {
        return m_folder->dispatcherNumber(QStringLiteral(
            "SELECT COUNT(*) FROM MON$STATEMENTS S JOIN MON$ATTACHMENTS A "
            "ON A.MON$ATTACHMENT_ID = S.MON$ATTACHMENT_ID "
            "WHERE A.MON$REMOTE_PROCESS CONTAINING 'taxi-gprs' AND S.MON$SQL_TEXT IS NOT NULL"));
    }

private slots:
    void init() {
        m_tempFolder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tempFolder->isValid());
    }

    void cleanup() {
        m_folder.reset();
        m_tempFolder.reset();
    }

    // What a user asks of the program before anything else, answered on a server without a display.
    void helpAndVersionNeedNoDisplay_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("expected");
        const QString service = QStringLiteral("/src/app/taxi-gprs");
        const QString terminal = QStringLiteral("/tools/terminal/taxi-gprs-terminal");
        QTest::newRow("version") << service << "--version" << QStringList{QStringLiteral("taxi-gprs 2.4")};
        QTest::newRow("help") << service << "--help"
                              << QStringList{QStringLiteral("--headless"), QStringLiteral("--start"),
                                             QStringLiteral("--workdir <DIR>"),
                                             QStringLiteral("SETSERVER.INI"), QStringLiteral("Exit status")};
        QTest::newRow("terminal's version")
            << terminal << "--version" << QStringList{QStringLiteral("taxi-gprs-terminal 2.4")};
        QTest::newRow("terminal's help")
            << terminal << "--help"
            << QStringList{QStringLiteral("--main-port <PORT>"), QStringLiteral("--port <PORT>"),
                           QStringLiteral("--password <PASSWORD>"), QStringLiteral("Exit status")};
    }

    void helpAndVersionNeedNoDisplay() {
        QFETCH(QString, program);
        QFETCH(QString, option);
        QFETCH(QStringList, expected);
        QProcess running;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        running.setProcessEnvironment(environment);
        running.start(builtProgram(program), {option});
        QVERIFY(running.waitForFinished(10000));
        const QString output = QString::fromUtf8(running.readAllStandardOutput());
        QCOMPARE(running.exitStatus(), QProcess::NormalExit);
        QCOMPARE(running.exitCode(), 0);
        for (const QString& text : expected)
            QVERIFY2(output.contains(text), qPrintable(output));
    }

    // What monitoring systems read over HTTP after a short shift: every figure compared with what the
    // terminals, the dispatcher and the test did.
    void metricsAreServedOverHttp() {
        prepareFolder();
        const quint16 metricsPort = freePort();
        auto running = service();
        FakeTerminal phone;
        startAndBind(*running, phone, 11,
                     {QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(metricsPort)});
        for (int callsign : {12, 13})
            sendLogin(m_folder->mainPort(), m_folder->driver(callsign).port, QStringLiteral("wrong"));
        // Each request is followed by "@PZ7@", whose reply says that everything before it was handled.
        int replies = 0;
        for (const QByteArray& requests :
             {QByteArray("@PZ7@"), QByteArray("@S@@PZ7@"), QByteArray("@MENUMAIN@@PZ7@"),
              QByteArray("@NO-SUCH-COMMAND@@PZ7@")}) {
            phone.send(requests);
            replies += int(requests.count("@S@") + requests.count("@PZ7@"));
            QVERIFY(phone.waitForReplies(replies));
        }
        // A dispatcher's message to the driver on his main screen is pushed to him unasked.
        m_folder->dispatcherExecute(
            {QStringLiteral("INSERT INTO MSG_FOR_VODIY (MSG_FOR_VODIY_NP, MSG_FOR_VODIY_STATUS, "
                            "MSG_FOR_VODIY_POZ, MSG_FOR_VODIY_FIO, MSG_FOR_VODIY_TEXT) VALUES ((SELECT "
                            "MAX(MSG_FOR_VODIY_NP) FROM MSG_FOR_VODIY) + 1, 'A', 11, ?, 'Зайдіть')")},
            {m_folder->driver(11).name});
        QTRY_VERIFY(phone.received().contains("<Action>InsertPersonalMsg</Action>@"));

        QNetworkAccessManager http;
        const QUrl address(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort));
        QString text;
        const auto value = [&text](const QString& series) {
            return seriesValue(text, series);
        };
        // A refused login leaves no line to wait for, the bound terminals are counted at the tick and the
        // gap between ticks needs two of them: the scrape is repeated until all have come.
        QTRY_VERIFY_WITH_TIMEOUT((text = scrape(http, address),
                                  value(QStringLiteral("taxi_gprs_logins_total{result=\"refused\"}")) == 2 &&
                                      value(QStringLiteral("taxi_gprs_terminals_bound")) == 1 &&
                                      value(QStringLiteral("taxi_gprs_ticks_total")) >= 2),
                                 10000);
        const QList<std::pair<QString, double>> done{
            {QStringLiteral("taxi_gprs_logins_total{result=\"accepted\"}"), 1},
            {QStringLiteral("taxi_gprs_logins_total{result=\"refused\"}"), 2},
            {QStringLiteral("taxi_gprs_requests_total{command=\"@OC(\"}"), 3},
            {QStringLiteral("taxi_gprs_requests_total{command=\"@PZ7@\"}"), 4},
            {QStringLiteral("taxi_gprs_requests_total{command=\"@S@\"}"), 1},
            {QStringLiteral("taxi_gprs_requests_total{command=\"@MENUMAIN@\"}"), 1},
            {QStringLiteral("taxi_gprs_requests_total{command=\"\"}"), 1},
            {QStringLiteral("taxi_gprs_request_duration_seconds_count"), 10},
            {QStringLiteral("taxi_gprs_request_duration_seconds_bucket{le=\"+Inf\"}"), 10},
            {QStringLiteral("taxi_gprs_replies_sent_total"), replies},
            {QStringLiteral("taxi_gprs_pushes_sent_total"), 1},
            {QStringLiteral("taxi_gprs_database_link_losses_total"), 0},
        };
        for (const auto& [series, expected] : done)
            QVERIFY2(value(series) == expected, qPrintable(QStringLiteral("%1 is %2, not %3, in\n%4")
                                                               .arg(series)
                                                               .arg(value(series))
                                                               .arg(expected)
                                                               .arg(text)));
        // The buckets count the requests that took at most their bound: they never fall, and the last
        // bound has them all.
        double previous = 0;
        for (const double bound : taxi::Metrics::kLatencyBounds) {
            const double atMost =
                value(QStringLiteral("taxi_gprs_request_duration_seconds_bucket{le=\"%1\"}").arg(bound));
            QVERIFY2(atMost >= previous, qPrintable(text));
            previous = atMost;
        }
        QCOMPARE(previous, 10.0);
        QVERIFY(value(QStringLiteral("taxi_gprs_statement_duration_seconds_count")) >= 1);
        // A second between two ticks, give or take the timer's slack.
        QVERIFY(value(QStringLiteral("taxi_gprs_tick_longest_gap_seconds")) >= 0.9);

        // Read-only, and only that one page.
        QCOMPARE(statusOf(http, QNetworkRequest(address), "POST"), 404);
        for (const QString& path : {QStringLiteral("/"), QStringLiteral("/metrics/more")})
            QCOMPARE(statusOf(http,
                              QNetworkRequest(
                                  QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(metricsPort).arg(path))),
                              "GET"),
                     404);
    }

    // Whoever reaches the metrics port cannot grow the service's memory, hold its connections or
    // multiply its threads: an endless request is cut off after a few KiB, a slow or silent one after a
    // few seconds, and a crowd of connections waits for the few that are served.
    void metricsRequestsAreBounded_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<int>("connections");
        QTest::addColumn<qint64>("endless"); // bytes each connection tries to send; 0: a byte at a time
        QTest::addColumn<bool>("drip");
        QTest::addColumn<int>("closedWithinMs");
        const QByteArray header = "GET /metrics HTTP/1.1\r\nHost: localhost\r\nX-Filler: ";
        // 300 MB each, as a local user tried it on the server of old.
        QTest::newRow("four endless headers") << header << 4 << qint64(300) * 1000 * 1000 << false << 30000;
        QTest::newRow("a header dripping in") << header << 1 << qint64(0) << true << 15000;
        // More than are served at once: the rest wait their turn.
        QTest::newRow("silent connections") << QByteArray() << 6 << qint64(0) << false << 20000;
    }

    void metricsRequestsAreBounded() {
        QFETCH(QByteArray, start);
        QFETCH(int, connections);
        QFETCH(qint64, endless);
        QFETCH(bool, drip);
        QFETCH(int, closedWithinMs);
        prepareFolder();
        const quint16 metricsPort = freePort();
        auto running = service();
        QVERIFY(running->start(headlessArguments(
            false, {QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(metricsPort)})));
        QNetworkAccessManager http;
        const QUrl address(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort));
        QTRY_VERIFY_WITH_TIMEOUT(!scrape(http, address).isEmpty(), 10000);
        const ProcessFigures before = ProcessFigures::settled(running->processId());

        std::vector<RawConnection> crowd(connections);
        for (RawConnection& connection : crowd)
            QVERIFY(connection.open(metricsPort, start));
        QElapsedTimer took;
        took.start();
        ProcessFigures during = before;
        while (took.elapsed() < closedWithinMs) {
            bool allClosed = true;
            for (RawConnection& connection : crowd) {
                connection.pump(endless, drip);
                allClosed = allClosed && connection.closed();
            }
            during = during.highest(ProcessFigures::of(running->processId()));
            if (allClosed)
                break;
            QTest::qWait(endless > 0 ? 1 : 200);
        }
        for (const RawConnection& connection : crowd) {
            QVERIFY2(connection.closed(), qPrintable(QStringLiteral("open after %1 ms with %2 bytes sent")
                                                         .arg(took.elapsed())
                                                         .arg(connection.sent())));
            // The kernel's buffers take some; the server reads a few KiB of it.
            QVERIFY(endless == 0 || connection.sent() < endless / 10);
        }
        const ProcessFigures after = ProcessFigures::of(running->processId());
        qInfo("resident memory %lld KiB before, %lld KiB at most meanwhile, %lld KiB after; "
              "threads %d, %d, %d; all closed in %lld ms",
              before.residentKiB, during.residentKiB, after.residentKiB, before.threads, during.threads,
              after.threads, took.elapsed());
        QVERIFY2(during.residentKiB - before.residentKiB < 8 * 1024, running->transcript());
        QCOMPARE(during.threads, before.threads);
        // The page is served as before.
        QVERIFY(!scrape(http, address).isEmpty());
    }

    void metricsThatCannotBeServedEndTheStart_data() {
        QTest::addColumn<QString>("endpoint"); // %1: a port in use
        QTest::addColumn<QString>("message");
        const QString notAnAddress = QStringLiteral("--metrics wants an IPv4 address and a port");
        QTest::newRow("not an address") << "localhost:port" << notAnAddress;
        QTest::newRow("IPv6, which the web server does not listen on") << "[::1]:9464" << notAnAddress;
        QTest::newRow("port taken") << "127.0.0.1:%1"
                                    << "Немає можливості віддавати метрики";
    }

    void metricsThatCannotBeServedEndTheStart() {
        QFETCH(QString, endpoint);
        QFETCH(QString, message);
        prepareFolder();
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        if (endpoint.contains(QStringLiteral("%1")))
            endpoint = endpoint.arg(holder.serverPort());
        auto running = service();
        QVERIFY(running->start(headlessArguments(true, {QStringLiteral("--metrics"), endpoint})));
        QVERIFY(running->waitForExit(10000));
        QCOMPARE(running->exitCode(), 1);
        QVERIFY2(running->errors().contains(message), running->transcript());
        QCOMPARE(m_folder->offerRows(), 0);
    }

    void terminationSignalStopsTheDistributionAndExitsZero_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void terminationSignalStopsTheDistributionAndExitsZero() {
        QFETCH(int, signalNumber);
        prepareFolder();
        auto running = service();
        FakeTerminal phone;
        startAndBind(*running, phone, 11);

        running->signal(signalNumber);
        QVERIFY2(running->waitForExit(5000), running->transcript());
        QCOMPARE(running->exitCode(), 0);
        QVERIFY2(!running->errors().contains(QStringLiteral("ERROR")), running->transcript());
        QCOMPARE(m_folder->offerRows(), 0);
        QCOMPARE(m_folder->markedCars(), 0);
        QVERIFY(phone.waitForClosedByService());
    }

    // The reader of the monitoring lines goes away (a pager quits, a log collector restarts): the
    // service's next line meets a closed pipe, and the service goes on.
    void closedOutputDoesNotEndTheService() {
        prepareFolder();
        auto running = service();
        int outputPipe[2];
        QVERIFY(::pipe2(outputPipe, O_CLOEXEC) == 0);
        running->sendOutputTo(outputPipe[1]);
        QVERIFY(running->start(headlessArguments()));
        ::close(outputPipe[1]);
        const bool listening =
            readUntil(outputPipe[0], QStringLiteral("ДО СПИСКА ДОДАНИЙ ПОРТ > %1").arg(m_folder->mainPort()));
        ::close(outputPipe[0]);
        QVERIFY2(listening, running->transcript());

        sendLogin(m_folder->mainPort(), m_folder->driver(11).port, QStringLiteral("1111"));
        FakeTerminal phone;
        QVERIFY2(phone.connectTo(m_folder->driver(11).port),
                 running->isRunning() ? "the driver's port did not open" : "the service has ended");
        QTRY_COMPARE(m_folder->offerRows(), 1);
        running->signal(SIGTERM);
        QVERIFY2(running->waitForExit(5000), running->transcript());
        QCOMPARE(running->exitCode(), 0);
        QCOMPARE(m_folder->offerRows(), 0);
        QCOMPARE(m_folder->markedCars(), 0);
    }

    // Every terminal holds a descriptor: the service takes all the system lets it have.
    void openFilesLimitIsRaisedToTheHardLimit() {
        rlimit own{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &own) == 0);
        if (own.rlim_max <= 256)
            QSKIP("the hard limit leaves nothing to raise");
        prepareFolder();
        auto running = service();
        running->startWithOpenFilesLimit(256);
        QVERIFY(running->start(headlessArguments(false)));
        QVERIFY2(running->waitForOutputLine(QStringLiteral("МОНІТОРИНГ")), running->transcript());

        const auto [soft, hard] = running->openFilesLimit();
        QVERIFY(!hard.isEmpty());
        QCOMPARE(soft, hard);
    }

    void startThatFailsExitsTwo_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("cause"); // the plain line that names what to change; empty: none
        QTest::newRow("main port 0") << QStringLiteral("GPRS_TAXI/PORT_SERVER") << QStringLiteral("0")
                                     << false << kNoConnection
                                     << QStringLiteral(
                                            "taxi-gprs: the main port is not set: PORT_SERVER=0 in "
                                            "SETSERVER.INI keeps the distribution from starting");
        QTest::newRow("main port taken")
            << QString() << QString() << true << QStringLiteral("Cannot listen on port") << QString();
        // The server answers, and refuses: nothing to wait for.
        QTest::newRow("wrong database name")
            << QStringLiteral("SHLYAH_BAZA/NAME_BAZA") << QStringLiteral("no-such-taxi.fdb") << false
            << kNoConnection << QString();
    }

    void startThatFailsExitsTwo() {
        QFETCH(QString, setting);
        QFETCH(QString, value);
        QFETCH(bool, portTaken);
        QFETCH(QString, message);
        QFETCH(QString, cause);
        QMap<QString, QString> settings;
        if (!setting.isEmpty())
            settings.insert(setting, value);
        prepareFolder(settings);
        QTcpServer occupant;
        if (portTaken)
            QVERIFY(occupant.listen(QHostAddress::Any, m_folder->mainPort()));

        auto running = service();
        QVERIFY(running->start(headlessArguments()));
        QVERIFY2(running->waitForExit(15000), running->transcript());
        QCOMPARE(running->exitCode(), 2);
        QVERIFY2(running->errors().contains(message), running->transcript());
        if (cause.isEmpty())
            QVERIFY2(!running->errors().contains(QStringLiteral("taxi-gprs: ")), running->transcript());
        else
            QVERIFY2(running->errors().contains(cause), running->transcript());
        QVERIFY(!running->output().contains(QStringLiteral("ДО СПИСКА ДОДАНИЙ ПОРТ")));
        QVERIFY(!running->output().contains(kWaitingForServer));
    }

    // The dispatchers' server answers only some seconds after the service starts (the office coming back
    // after a power cut, or the unit's restart after a lost database): the service waits, says so once,
    // and distributes as soon as the server answers; or it is stopped while waiting.
    void startWaitsForASilentDatabaseServer_data() {
        QTest::addColumn<bool>("serverComesBack");
        QTest::newRow("server comes back") << true;
        QTest::newRow("stopped while waiting") << false;
    }
    void startWaitsForASilentDatabaseServer() {
        QFETCH(bool, serverComesBack);
        prepareFolder();
        m_folder->network().cut();
        auto running = service();
        QVERIFY(running->start(headlessArguments()));
        QVERIFY2(running->waitForOutputLine(kWaitingBegins), running->transcript());
        // Past the next try: still waiting, and not a line for every try.
        QTest::qWait(6000);
        QVERIFY2(running->isRunning(), running->transcript());
        QCOMPARE(running->output().count(kWaitingForServer), 1);
        QVERIFY(!running->output().contains(QStringLiteral("ДО СПИСКА ДОДАНИЙ ПОРТ")));

        if (serverComesBack) {
            QElapsedTimer sinceBack;
            sinceBack.start();
            m_folder->network().restore();
            QVERIFY2(running->waitForOutputLine(
                         QStringLiteral("ДО СПИСКА ДОДАНИЙ ПОРТ > %1").arg(m_folder->mainPort())),
                     running->transcript());
            qInfo("distributing %lld ms after the server answered",
                  static_cast<long long>(sinceBack.elapsed()));
            QVERIFY(sinceBack.elapsed() < 7000);
            sendLogin(m_folder->mainPort(), m_folder->driver(11).port, QStringLiteral("1111"));
            QVERIFY2(running->waitForOutputLine(QStringLiteral("Запит на вхід водія № 11")),
                     running->transcript());
            FakeTerminal phone;
            QVERIFY(phone.connectTo(m_folder->driver(11).port));
            phone.send("@PZ3@");
            QVERIFY(phone.waitForReplies(1));
        }
        running->signal(SIGTERM);
        QVERIFY2(running->waitForExit(10000), running->transcript());
        QCOMPARE(running->exitCode(), 0);
    }

    // SIGHUP lets go of every statement the service keeps on the dispatcher database, and for a while it
    // keeps none, so that an administrator's change of a table it has used finds the table free; the
    // requests meanwhile are served as usual.
    void hangUpSignalLetsGoOfTheKeptStatements() {
        prepareFolder();
        auto running = service();
        FakeTerminal phone;
        startAndBind(*running, phone, 11);
        phone.send("@PZ3@");
        QVERIFY(phone.waitForReplies(1));
        QVERIFY(statementsOfTheService() > 0);

        running->signal(SIGHUP);
        QTRY_VERIFY2_WITH_TIMEOUT(
            running->output().contains(QStringLiteral("SIGHUP: ЗВІЛЬНЕНО ПІДГОТОВЛЕНІ ЗАПИТИ ДО БАЗ ДАНИХ")),
            running->transcript(), 5000);
        QCOMPARE(statementsOfTheService(), 0);
        phone.send("@PZ3@");
        QVERIFY(phone.waitForReplies(2));
        QVERIFY(phone.received().endsWith("</DataClient>@"));
        QCOMPARE(statementsOfTheService(), 0);

        running->signal(SIGTERM);
        QVERIFY2(running->waitForExit(10000), running->transcript());
        QCOMPARE(running->exitCode(), 0);
        QCOMPARE(m_folder->offerRows(), 0);
        QCOMPARE(m_folder->markedCars(), 0);
    }
};

QTEST_GUILESS_MAIN(HeadlessTest)
#include "test_headless.moc"
