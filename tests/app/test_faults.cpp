// The real program meeting faults from outside: the dispatcher database server going away in the middle of
// the drivers' work, the start-up after it, a dispatcher's program that holds a driver's row locked, and a
// terminal that floods its port with garbage.

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "support/fake_terminal.h"
#include "support/program.h"
#include "support/service_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace taxi::test;

namespace {

// How the answer to an outdated terminal's "@PZ3@" ends: the mark that a terminal's earlier requests are
// done.
const QByteArray kOutdatedTerminalAnswered = "</DataClient>@";

// A terminal on a plain blocking socket, for timing round trips to the microsecond without an event loop.
class TimedTerminal {
public:
    ~TimedTerminal() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool connectTo(quint16 port) {
        for (int attempt = 0; attempt < 400; ++attempt) {
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                return true;
            ::close(m_fd);
            m_fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Sends the request and reads up to its reply's "@": the time it took in milliseconds, -1 on failure.
    double roundTrip(const QByteArray& request) {
        const auto start = std::chrono::steady_clock::now();
        if (::send(m_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
            return -1;
        char byte = 0;
        do {
            if (::recv(m_fd, &byte, 1, 0) != 1)
                return -1;
        } while (byte != '@');
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};

// Garbage as a broken or hostile terminal sends it, at a steady rate while switched on: long runs without
// "@", requests cut off before their closing "@", and frames of no command at all. None of it may form a
// real request ("@S" followed by a frame would be "@S@"): each cut-off request is followed by a character
// that no command has there.
class Flooder {
public:
    Flooder(int descriptor, qint64 bytesPerSecond)
        : m_fd(descriptor), m_sliceBytes(bytesPerSecond / kSlicesPerSecond), m_garbage(garbage()) {
        m_thread = std::thread([this] { run(); });
    }
    ~Flooder() {
        m_stop = true;
        m_thread.join();
    }
    void setOn(bool on) { m_on = on; }
    qint64 bytesSent() const { return m_sent; }

private:
    static constexpr int kSlicesPerSecond = 50;

    // Made once: while flooding, this thread only sends, so that what the other terminals feel is the
    // service's handling of the flood and not the making of it.
    static QByteArray garbage() {
        std::mt19937 random(7);
        const QByteArray alphabet = "abcdefghijklmnopqrstuvwxyz0123456789 ,.;:()[]{}<>";
        QByteArray bytes;
        while (bytes.size() < 1024 * 1024) {
            switch (random() % 4) {
            case 0: // a run longer than a request may grow
                for (int i = 0; i < 1500; ++i)
                    bytes += alphabet.at(int(random() % alphabet.size()));
                break;
            case 1: // half a request, whose end never comes: what follows is not its end
                bytes += "@PZ7 ";
                break;
            case 2: // frames that name no command
                bytes += "@" + QByteArray::number(quint32(random())) + "@";
                break;
            default:
                bytes += "@S-";
            }
        }
        return bytes;
    }

    void run() {
        qsizetype offset = 0;
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kSlicesPerSecond));
            if (!m_on)
                continue;
            const qsizetype size = std::min(m_sliceBytes, m_garbage.size() - offset);
            if (::send(m_fd, m_garbage.constData() + offset, size_t(size), MSG_NOSIGNAL) > 0)
                m_sent += size;
            offset = (offset + size) % m_garbage.size();
        }
    }

    int m_fd;
    qsizetype m_sliceBytes;
    QByteArray m_garbage;
    std::atomic<bool> m_on{false};
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

// A reader that takes whatever arrives and does nothing with it: what the flood costs the machine by
// itself, without the service.
class Sink {
public:
    Sink() {
        m_listening = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listening, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(m_listening, 1);
        ::getsockname(m_listening, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            const int connection = ::accept(m_listening, nullptr, nullptr);
            char buffer[65536];
            while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(connection);
        });
    }
    ~Sink() {
        ::shutdown(m_listening, SHUT_RDWR);
        ::close(m_listening);
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    int m_listening = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// The processor time a process has used so far, in milliseconds.
double cpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000 /
           double(::sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp;
    std::unique_ptr<ServiceFolder> m_folder;

    std::unique_ptr<Program> startService(bool pressStart = true) {
        auto service = std::make_unique<Program>(QStringLiteral("/src/app/taxi-gprs"), m_temp.path());
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--workdir"), m_folder->path()};
        if (pressStart)
            arguments.append(QStringLiteral("--start"));
        if (!service->start(arguments))
            return nullptr;
        return service;
    }

    // The service started in the folder with these settings and distributing: checks the start, so that
    // the caller goes on only with a service whose main port is open.
    void startDistributing(std::unique_ptr<Program>& service, const QMap<QString, QString>& settings) {
        m_folder->writeSettings(settings);
        m_folder->createSettingsDatabase();
        service = startService();
        QVERIFY(service);
        QVERIFY2(service->waitForOutputLine(
                     QStringLiteral("ДО СПИСКА ДОДАНИЙ ПОРТ > %1").arg(m_folder->mainPort())),
                 service->transcript());
    }

    bool bind(FakeTerminal& phone, int callsign) {
        sendLogin(m_folder->mainPort(), m_folder->driver(callsign).port, QStringLiteral("1111"));
        return phone.connectTo(m_folder->driver(callsign).port, 20000) &&
               QTest::qWaitFor([&] { return m_folder->offerRows(callsign) == 1; }, 20000);
    }

    int count(const QString& select) { return m_folder->dispatcherNumber(select); }

private slots:
    void init() { m_folder = std::make_unique<ServiceFolder>(); }
    void cleanup() { m_folder.reset(); }

    // The server goes away while three drivers make pick-ups as fast as they are answered. The program
    // must end with status 3 within two ticks, and every request the cut interrupted must be gone whole:
    // the order, the client's count and the driver's move are one transaction.
    void lostDispatcherDatabaseEndsTheProgramAndTheNextStartCleansUp() {
        // Without a free-ride threshold the client's count is the number of pick-ups, nothing subtracted.
        m_folder->dispatcherExecute(
            {QStringLiteral("UPDATE DANI_FIRMI SET FIRMA_KIL_DLIA_BEZKOCHT_POIZDKI = 0")});
        const QList<int> callsigns{11, 12, 13};
        std::unique_ptr<Program> service;
        startDistributing(service, {{QStringLiteral("SET_DYI_VODIY/PIDSADKA"), QStringLiteral("1")}});
        if (QTest::currentTestFailed())
            return;
        std::map<int, FakeTerminal> phones;
        for (int callsign : callsigns)
            QVERIFY2(bind(phones[callsign], callsign), service->transcript());

        // Each terminal sends its next pick-up as soon as the previous one is answered.
        std::map<int, int> sent;
        const auto keepPickingUp = [&] {
            for (auto& [callsign, phone] : phones) {
                if (int(phone.received().count(kOutdatedTerminalAnswered)) == sent[callsign]) {
                    phone.send("@PD(00230)@@PZ3@");
                    ++sent[callsign];
                }
            }
        };
        QElapsedTimer working;
        working.start();
        while (working.elapsed() < 1500) {
            keepPickingUp();
            QTest::qWait(1);
        }
        QElapsedTimer sinceCut;
        sinceCut.start();
        m_folder->network().cut();
        while (service->isRunning() && sinceCut.elapsed() < 5000) {
            keepPickingUp();
            QTest::qWait(1);
        }
        const qint64 exitMs = sinceCut.elapsed();
        QVERIFY2(service->waitForExit(1000), service->transcript());
        qInfo("the program ended %lld ms after the cut, with status %d", static_cast<long long>(exitMs),
              service->exitCode());
        QCOMPARE(service->exitCode(), 3);
        QVERIFY2(exitMs <= 2500, QByteArray::number(exitMs));

        const int pickUps =
            count(QStringLiteral("SELECT COUNT(*) FROM ZAMOVLENNIA WHERE ZAMOVL_PRIYOM_ZAMOVL = 'GPRS'"));
        QVERIFY(pickUps > 0);
        QCOMPARE(count(QStringLiteral("SELECT KLIENT_KIL_VIKLIK FROM KLIENT WHERE KLIENT_NOMER = 4")),
                 pickUps);
        for (int callsign : callsigns) {
            QCOMPARE(m_folder->dispatcherNumber(
                         QStringLiteral("SELECT COUNT(*) FROM ZADIANI_AVTO WHERE "
                                        "ZAD_AVTO_POZIVNIY = ? AND ZAD_AVTO_VULICA = '[]{}'"),
                         {callsign}),
                     1);
        }
        // The journal commits its entries on their own: only the entry of the request the cut interrupted
        // may be there without its pick-up.
        const int entries = count(QStringLiteral("SELECT COUNT(*) FROM DYA_VODIY_GPRS WHERE "
                                                 "DYA_VODIY_GPRS_DYA = 'Створення підсадки у водія'"));
        QVERIFY2(entries == pickUps || entries == pickUps + 1,
                 qPrintable(QStringLiteral("%1 entries, %2 pick-ups").arg(entries).arg(pickUps)));
        qInfo("%d pick-ups written whole before the cut, %d journal entries", pickUps, entries);

        // The program that ended could not clear its terminals' marks; the next start-up does.
        QCOMPARE(m_folder->offerRows(), 3);
        QCOMPARE(m_folder->markedCars(), 3);
        QCOMPARE(m_folder->recordActivities().value(11), QStringLiteral("АКТИВНИЙ"));
        m_folder->writeSettings({{QStringLiteral("SHLYAH_BAZA/SERVER"), QStringLiteral("localhost:")}});
        auto restarted = startService(false);
        QVERIFY(restarted);
        QVERIFY2(restarted->waitForOutputLine(QStringLiteral("МОНІТОРИНГ")), restarted->transcript());
        QTRY_COMPARE_WITH_TIMEOUT(m_folder->offerRows(), 0, 15000);
        QCOMPARE(m_folder->markedCars(), 0);
        restarted->signal(SIGTERM);
        QVERIFY2(restarted->waitForExit(10000), restarted->transcript());
        QCOMPARE(restarted->exitCode(), 0);
        const QMap<int, QString> activities = m_folder->recordActivities();
        QVERIFY(!activities.isEmpty());
        for (const QString& activity : activities)
            QCOMPARE(activity, QStringLiteral("неактивний"));
    }

    // A dispatcher's program changes driver 11's row and leaves its transaction open (a form left in edit)
    // while he registers at a stand. The service is one thread: his request waits for the row at most the
    // lock time-out, and every other terminal waits with it, no longer. His request then fails as any
    // database error does, and once the dispatcher lets go he registers as usual.
    void lockHeldByDispatcherCostsSecondsNotTheService_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("default") << QString() << 5000;
        QTest::newRow("set to 2 s") << QStringLiteral("2") << 2000;
    }
    void lockHeldByDispatcherCostsSecondsNotTheService() {
        QFETCH(QString, setting);
        QFETCH(int, timeoutMs);
        QMap<QString, QString> settings{
            {QStringLiteral("GPRS_TAXI/NAME_STOYANKA"), QStringLiteral("СТОЯНКА")}};
        if (!setting.isEmpty())
            settings.insert(QStringLiteral("SET_SERV/CHAS_BLOKUVANNYA"), setting);
        std::unique_ptr<Program> service;
        startDistributing(service, settings);
        if (QTest::currentTestFailed())
            return;
        FakeTerminal registering;
        FakeTerminal other;
        QVERIFY2(bind(registering, 11), service->transcript());
        QVERIFY2(bind(other, 12), service->transcript());

        taxi::db::Attachment dispatcher;
        dispatcher.attach(m_folder->dispatcherDatabaseName(), m_folder->credentials());
        taxi::db::Transaction form(dispatcher);
        taxi::db::Query(form).execute({QStringLiteral(
            "UPDATE ZADIANI_AVTO SET ZAD_AVTO_VAGA = ZAD_AVTO_VAGA WHERE ZAD_AVTO_POZIVNIY = 11")});

        // From the pool to a stand: his pool row is deleted, and that is the row the dispatcher holds.
        const QByteArray registration = "@inSTOYNKA[<2>]@";
        registering.send(registration);
        QTest::qWait(200); // the service is inside his request now
        QElapsedTimer waited;
        waited.start();
        other.send("@S@");
        QVERIFY(other.waitForReplies(1, timeoutMs + 5000));
        const qint64 otherMs = waited.elapsed() + 200;
        qInfo("another driver's request sent with the locked one was answered after %lld ms (time-out %d ms)",
              static_cast<long long>(otherMs), timeoutMs);
        QVERIFY2(otherMs <= timeoutMs + 1000, QByteArray::number(otherMs));
        // The request did wait for the row. The server counts the time-out in whole seconds on a clock of
        // its own, so the wait may end up to a second early.
        QVERIFY2(otherMs >= timeoutMs - 1200, QByteArray::number(otherMs));
        // Firebird's words for a row still held when the time-out ends.
        QVERIFY2(service->errors().contains(QStringLiteral("update conflicts with concurrent update")),
                 service->transcript());
        // The failed registration is undone whole: the driver has his pool row and nothing else.
        const QString rowsOfDriver =
            QStringLiteral("SELECT COUNT(*) FROM ZADIANI_AVTO WHERE ZAD_AVTO_POZIVNIY = 11");
        const QString poolRowsOfDriver = rowsOfDriver + QStringLiteral(" AND ZAD_AVTO_VULICA = '[]{}'");
        QCOMPARE(m_folder->dispatcherNumber(rowsOfDriver), 1);
        QCOMPARE(m_folder->dispatcherNumber(poolRowsOfDriver), 1);

        form.rollbackIfActive();
        registering.send(registration);
        QTRY_COMPARE_WITH_TIMEOUT(m_folder->dispatcherNumber(poolRowsOfDriver), 0, 10000);
        QCOMPARE(m_folder->dispatcherNumber(rowsOfDriver), 1);
        service->signal(SIGTERM);
        QVERIFY2(service->waitForExit(10000), service->transcript());
        QCOMPARE(service->exitCode(), 0);
    }

    // A terminal floods its port with garbage and requests that never end, at 2 MB/s (a phone on the
    // mobile network sends a few kB/s). The other drivers' replies must not take 10 % longer.
    //
    // The machine is shared and its load drifts, and moving 2 MB/s through the loopback costs the machine
    // something whoever reads it. So each round has three phases in turn: quiet, the flood sent to the
    // service, and the same flood sent to a sink that only reads it. The service is judged on what it
    // adds beyond the sink: per round the median reply time with the flood on the service over that with
    // the flood on the sink. Other work on the machine scatters these ratios widely from round to round,
    // so the verdict is statistical: the check fails when the rounds show, with 95 % confidence, that
    // the median ratio is above 1.10 (its confidence interval by the order statistics of the sign test
    // lies above 1.10). On a quiet machine the interval is narrow and the check is as strict as 10 %.
    // The ratio against the quiet phase is printed beside it.
    void floodingTerminalDoesNotSlowTheOthers() {
        std::unique_ptr<Program> service;
        startDistributing(service, {{QStringLiteral("SHLYAH_BAZA/SERVER"), QStringLiteral("localhost:")}});
        if (QTest::currentTestFailed())
            return;
        std::vector<std::unique_ptr<TimedTerminal>> terminals;
        for (int callsign : {11, 12, 13}) {
            sendLogin(m_folder->mainPort(), m_folder->driver(callsign).port, QStringLiteral("1111"));
            terminals.push_back(std::make_unique<TimedTerminal>());
            QVERIFY2(terminals.back()->connectTo(m_folder->driver(callsign).port), service->transcript());
            QTRY_COMPARE_WITH_TIMEOUT(m_folder->offerRows(callsign), 1, 20000);
        }
        Sink sink;
        TimedTerminal towardsSink;
        QVERIFY(towardsSink.connectTo(sink.port()));
        constexpr qint64 kFloodRate = 2 * 1024 * 1024;
        Flooder onService(terminals[2]->descriptor(), kFloodRate);
        Flooder onSink(towardsSink.descriptor(), kFloodRate);

        enum Phase { Quiet, FloodOnService, FloodOnSink };
        constexpr int kRounds = 30;
        constexpr int kRequestsPerPhase = 30;
        std::vector<double> all[3];
        std::vector<double> ratios, ratiosToQuiet;
        double cpuMsIn[3] = {0, 0, 0};
        double msIn[3] = {0, 0, 0};
        const auto measure = [&](Phase phase) {
            QCoreApplication::processEvents(); // keeps the service's output pipe drained
            onService.setOn(phase == FloodOnService);
            onSink.setOn(phase == FloodOnSink);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const double cpuBefore = cpuMs(service->processId());
            const auto started = std::chrono::steady_clock::now();
            std::vector<double> latencies;
            for (int i = 0; i < kRequestsPerPhase; ++i) {
                const double ms = terminals[std::size_t(i % 2)]->roundTrip("@PZ7@");
                if (ms < 0)
                    return std::numeric_limits<double>::quiet_NaN();
                latencies.push_back(ms);
            }
            cpuMsIn[phase] += cpuMs(service->processId()) - cpuBefore;
            msIn[phase] +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            all[phase].insert(all[phase].end(), latencies.begin(), latencies.end());
            return median(latencies);
        };
        for (int round = 0; round < kRounds; ++round) {
            double medians[3];
            for (int step = 0; step < 3; ++step) {
                const auto phase = Phase((round + step) % 3);
                medians[phase] = measure(phase);
            }
            QVERIFY2(!std::isnan(medians[Quiet] + medians[FloodOnService] + medians[FloodOnSink]),
                     "a terminal lost its connection");
            ratios.push_back(medians[FloodOnService] / medians[FloodOnSink]);
            ratiosToQuiet.push_back(medians[FloodOnService] / medians[Quiet]);
        }
        onService.setOn(false);
        onSink.setOn(false);
        // The 95 % confidence interval of the median of the ratios: between these two order statistics.
        std::sort(ratios.begin(), ratios.end());
        const auto lower =
            std::size_t(std::max(0.0, std::floor(kRounds / 2.0 - 0.98 * std::sqrt(double(kRounds)))));
        const double ratio = median(ratios);
        const double lowerBound = ratios[lower];
        const double upperBound = ratios[ratios.size() - 1 - lower];
        qInfo("reply latency of @PZ7@, median: %.3f ms quiet, %.3f ms with the flood on the service, %.3f ms "
              "with "
              "it on a sink (%lld and %lld bytes of garbage)",
              median(all[Quiet]), median(all[FloodOnService]), median(all[FloodOnSink]),
              static_cast<long long>(onService.bytesSent()), static_cast<long long>(onSink.bytesSent()));
        qInfo("flood on the service over flood on the sink, %d rounds: median ratio %.3f, 95 %% interval "
              "%.3f to "
              "%.3f; against quiet %.3f",
              kRounds, ratio, lowerBound, upperBound, median(ratiosToQuiet));
        qInfo(
            "the service's processor time: %.0f %% of one core quiet, %.0f %% with the flood on it, %.0f %% "
            "with the flood on the sink",
            cpuMsIn[Quiet] * 100 / msIn[Quiet], cpuMsIn[FloodOnService] * 100 / msIn[FloodOnService],
            cpuMsIn[FloodOnSink] * 100 / msIn[FloodOnSink]);
        QVERIFY2(lowerBound < 1.10,
                 qPrintable(QStringLiteral(
                                "flooded replies took %1 times as long (at least %2 with 95 % confidence)")
                                .arg(ratio)
                                .arg(lowerBound)));

        // The flood reached the service, which is still there and still clean about it.
        QVERIFY(onService.bytesSent() > 1024 * 1024);
        service->signal(SIGTERM);
        QVERIFY2(service->waitForExit(10000), service->transcript());
        QCOMPARE(service->exitCode(), 0);
        QVERIFY2(!service->errors().contains(QStringLiteral("ERROR")), service->transcript());
    }
};

QTEST_GUILESS_MAIN(FaultsTest)
#include "test_faults.moc"
