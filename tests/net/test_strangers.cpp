#include "app/service.h"
#include "core/metrics.h"
#include "net/connection.h"
#include "net/connection_service.h"
#include "net/listener.h"
#include "net/login_attempts.h"
#include "support/driver_session.h"
#include "support/metrics_page.h"

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <deque>

using namespace taxi;
using namespace taxi::test;
using namespace std::chrono_literals;

namespace {

// The driver's phone is at 127.0.0.1; the others are phones, or people, somewhere else.
const QHostAddress kDriversAddress(QStringLiteral("127.0.0.1"));
const QHostAddress kStranger(QStringLiteral("127.0.0.2"));
const QHostAddress kOtherStranger(QStringLiteral("127.0.0.3"));

// When, in a driver's evening, the stranger comes knocking at his port.
enum class Moment { AfterLogin, WhileBound, AfterOrderlyClose };

} // namespace

Q_DECLARE_METATYPE(Moment)

// The service as the internet meets it: strangers from other addresses at the drivers' ports, guessed
// passwords, connections that linger and requests that never end. Real sockets, the real local server.
class StrangersTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DriverSession> m_session;

    [[nodiscard]] bool startService(const IniLines& settings = {}) {
        m_session.reset();
        m_session = std::make_unique<DriverSession>();
        return m_session->start(settings);
    }
    ServiceFolder& folder() { return m_session->folder(); }
    quint16 portOf(int callsign) { return folder().driver(callsign).port; }
    // A figure of the service's metrics page.
    double figure(const QString& series) {
        return seriesValue(metricsPage(m_session->service().metrics), series);
    }

    // A stranger's connection to the port: made, then closed by the service without a byte in reply.
    void verifyTurnedAway(quint16 port) {
        FakeTerminal stranger;
        QVERIFY(stranger.connectTo(port, 3000, kStranger));
        stranger.send("@PZ7@@OSOBPOV@");
        QVERIFY(stranger.waitForClosedByService(3000));
        QCOMPARE(stranger.received(), QByteArray());
    }

private slots:
    void cleanup() { m_session.reset(); }

    void strangerAtADriversPortIsTurnedAway_data() {
        QTest::addColumn<Moment>("moment");
        QTest::newRow("right after the login") << Moment::AfterLogin;
        QTest::newRow("while the driver is bound") << Moment::WhileBound;
        QTest::newRow("after the driver's orderly close") << Moment::AfterOrderlyClose;
    }

    void strangerAtADriversPortIsTurnedAway() {
        QFETCH(Moment, moment);
        QVERIFY(startService());
        const quint16 port = portOf(11);
        FakeTerminal phone;
        if (moment == Moment::AfterLogin) {
            m_session->logIn(11);
            QTRY_VERIFY(m_session->listenerOf(11).isListening());
        } else {
            QVERIFY(m_session->bind(phone, 11));
        }
        if (moment == Moment::AfterOrderlyClose) {
            phone.send("@CLOSE@");
            phone.disconnect();
            QTRY_COMPARE(folder().offerRows(11), 0);
        }

        verifyTurnedAway(port);
        verifyTurnedAway(port);
        // Nothing of the driver's was touched: no binding, no second connection counted.
        QVERIFY(!m_session->logContains(QStringLiteral("кіл. підк. = 2")));
        QCOMPARE(folder().offerRows(11), moment == Moment::WhileBound ? 1 : 0);
        // One line for both knocks, naming the stranger, and every knock counted.
        const QStringList lines =
            m_session->linesContaining(QStringLiteral("ВІДХИЛЕНО ПІДКЛЮЧЕННЯ З ЧУЖОЇ АДРЕСИ"));
        QCOMPARE(lines, QStringList{QStringLiteral("ВІДХИЛЕНО ПІДКЛЮЧЕННЯ З ЧУЖОЇ АДРЕСИ > %1 (127.0.0.2), "
                                                   "відхилено: 1")
                                        .arg(port)});
        QCOMPARE(figure(QStringLiteral("taxi_gprs_connections_refused_total{reason=\"stranger\"}")), 2.0);

        // The driver's own terminal is served as ever, and his return binds him again.
        if (moment != Moment::WhileBound) {
            QVERIFY(phone.connectTo(port, 3000, kDriversAddress));
            QTRY_COMPARE(folder().offerRows(11), 1);
        }
        phone.send("@PZ7@");
        QVERIFY(phone.waitForReplies(1));
        QVERIFY(phone.received().startsWith("<DataClient>"));
    }

    // A login moves the port to wherever it came from; without the rule anybody may connect.
    void portFollowsTheLastLoginAndTheRuleCanBeTurnedOff() {
        QVERIFY(startService());
        m_session->logIn(11, std::nullopt, kStranger); // the driver, now behind another address
        QTRY_VERIFY(m_session->listenerOf(11).isListening());
        FakeTerminal fromOldAddress;
        QVERIFY(fromOldAddress.connectTo(portOf(11), 3000, kDriversAddress));
        QVERIFY(fromOldAddress.waitForClosedByService(3000));
        FakeTerminal phone;
        QVERIFY(phone.connectTo(portOf(11), 3000, kStranger));
        QTRY_COMPARE(folder().offerRows(11), 1);

        QVERIFY(startService({{QStringLiteral("GPRS_TAXI/PORT_ADRESA_VHODU"), QStringLiteral("0")}}));
        m_session->logIn(12);
        QTRY_VERIFY(m_session->listenerOf(12).isListening());
        FakeTerminal elsewhere;
        QVERIFY(elsewhere.connectTo(portOf(12), 3000, kStranger));
        QTRY_COMPARE(folder().offerRows(12), 1);
    }

    void guessedPasswordsAreCutShort_data() {
        QTest::addColumn<QList<QHostAddress>>("wrongFrom"); // one wrong password from each
        QTest::addColumn<int>("callsign");
        QTest::addColumn<QHostAddress>("rightFrom");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("lockout");

        const QList<QHostAddress> fiveGuesses(5, kStranger);
        QTest::newRow("five wrong, then the right one from the guesser")
            << fiveGuesses << 11 << kStranger << false << true;
        QTest::newRow("the right one from the driver's address")
            << fiveGuesses << 11 << kDriversAddress << true << true;
        QTest::newRow("another port from the guesser's address")
            << fiveGuesses << 12 << kStranger << true << true;
        QTest::newRow("two typos of the driver's") << QList<QHostAddress>{kDriversAddress, kDriversAddress}
                                                   << 11 << kDriversAddress << true << false;
        QTest::newRow("four wrong from one address, one from another")
            << QList<QHostAddress>{kStranger, kStranger, kStranger, kStranger, kOtherStranger} << 11
            << kStranger << true << false;
    }

    void guessedPasswordsAreCutShort() {
        QFETCH(QList<QHostAddress>, wrongFrom);
        QFETCH(int, callsign);
        QFETCH(QHostAddress, rightFrom);
        QFETCH(bool, opens);
        QFETCH(bool, lockout);
        QVERIFY(startService());
        for (qsizetype i = 0; i < wrongFrom.size(); ++i)
            m_session->logIn(11, QString::number(1000 + i * 7), wrongFrom.at(i));
        m_session->logIn(callsign, std::nullopt, rightFrom);

        QTest::qWait(300);
        QCOMPARE(m_session->listenerOf(callsign).isListening(), opens);
        const QStringList lockouts = m_session->linesContaining(QStringLiteral("ЗУПИНЕНО НА 10 ХВ."));
        QCOMPARE(lockouts, lockout
                               ? QStringList{QStringLiteral("ВХІД ДО ПОРТА %1 З АДРЕСИ 127.0.0.2 ЗУПИНЕНО НА "
                                                            "10 ХВ. ПІСЛЯ 5 НЕВДАЛИХ СПРОБ")
                                                 .arg(portOf(11))}
                               : QStringList());
        QCOMPARE(figure(QStringLiteral("taxi_gprs_login_lockouts_total")), lockout ? 1.0 : 0.0);
        QCOMPARE(figure(QStringLiteral("taxi_gprs_logins_total{result=\"ignored\"}")), opens ? 0.0 : 1.0);
    }

    // A wrong password closes nothing: neither the port a driver waits on nor the one he is bound to.
    void failedLoginLeavesTheDriversPortAlone() {
        QVERIFY(startService());
        m_session->logIn(12);
        QTRY_VERIFY(m_session->listenerOf(12).isListening());
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 11));

        m_session->logIn(11, QStringLiteral("wrong"), kStranger);
        m_session->logIn(12, QStringLiteral("wrong"), kStranger);
        QTest::qWait(300);
        QVERIFY(phone.isConnected());
        QVERIFY(m_session->listenerOf(11).isListening());
        QVERIFY(m_session->listenerOf(12).isListening());
        QCOMPARE(folder().offerRows(11), 1);
    }

    // Whatever a main-port connection sends, keep-alives included, it is let go after half a minute.
    void mainPortConnectionsAreLetGoAfterHalfAMinute() {
        QVERIFY(startService());
        FakeTerminal lingering;
        QVERIFY(lingering.connectTo(folder().mainPort()));
        QElapsedTimer connected;
        connected.start();
        while (lingering.isConnected() && connected.elapsed() < 45'000) {
            lingering.send("@+@");
            QTest::qWait(1000);
        }
        QVERIFY(!lingering.isConnected());
        QVERIFY2(connected.elapsed() >= 29'000 && connected.elapsed() <= 34'000,
                 qPrintable(QString::number(connected.elapsed())));
        QVERIFY(m_session->logContains(
            QStringLiteral("ЗАКРИТО ЗАДОВГЕ ПІДКЛЮЧЕННЯ > %1").arg(folder().mainPort())));
        QCOMPARE(lingering.received(), QByteArray());
    }

    void oneAddressCannotCrowdTheMainPort() {
        QVERIFY(startService());
        const int allowed = net::ConnectionService::kMaxMainPortConnectionsPerAddress;
        std::deque<FakeTerminal> crowd(std::size_t(allowed) + 1);
        for (int i = 0; i < allowed; ++i)
            QVERIFY(crowd[std::size_t(i)].connectTo(folder().mainPort(), 3000, kOtherStranger));
        QTRY_COMPARE(m_session->service().connections.mainListener()->openConnectionCount(), allowed);
        QVERIFY(crowd.back().connectTo(folder().mainPort(), 3000, kOtherStranger));
        QVERIFY(crowd.back().waitForClosedByService(3000));
        QVERIFY(crowd.front().isConnected());
        QTRY_COMPARE(figure(QStringLiteral("taxi_gprs_connections_refused_total{reason=\"crowded\"}")), 1.0);
        // A phone from another address still logs in.
        m_session->logIn(11);
        QTRY_VERIFY(m_session->listenerOf(11).isListening());
    }

    void overlongRequestsAreDroppedWhole() {
        QVERIFY(startService());
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 11));
        // A question of the polls, its number padded with blanks to the length wanted.
        const auto pollQuestion = [](qsizetype length) {
            return "@PITAN[1" + QByteArray(length - 10, ' ') + "]@";
        };
        phone.send(pollQuestion(6 * 1024));
        QVERIFY(phone.waitForReplies(1));
        QVERIFY(phone.received().startsWith("<VidpovidTableOpituvan>"));

        // A request of 100 KB in one write, the next request right behind it: only the second runs.
        const qsizetype before = phone.received().size();
        phone.send(pollQuestion(100 * 1024) + "@PZ7@");
        QVERIFY(phone.waitForReplies(2));
        QVERIFY(phone.received().mid(before).startsWith("<DataClient>"));
        QCOMPARE(phone.receivedAfterQuiet(300).count('@'), 2);
        QVERIFY(m_session->op().errors.isEmpty());
    }

    // The port field of a login, 20 KB of it with line breaks that would forge monitoring lines.
    void aLongPortFieldIsQuotedShortOnOneLine() {
        QVERIFY(startService());
        FakeTerminal main;
        QVERIFY(main.connectTo(folder().mainPort()));
        main.send("@OC(" + QByteArray(10'000, 'x') + "\nЗапит на вхід водія № 13\n" +
                  QByteArray(10'000, 'y') + ")[1]@");
        QTRY_COMPARE(m_session->op().errors.size(), 1);
        const QString error = m_session->op().errors.first();
        QVERIFY2(error.size() < 300, qPrintable(error));
        QVERIFY(!error.contains(QLatin1Char('\n')));
        QVERIFY(error.contains(QStringLiteral("xxx…")));
    }

    void terminalConnectionsProbeForADeadPeer() {
        QVERIFY(startService());
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 11));
        const net::native::KeepAlive keepAlive = m_session->listenerOf(11).connection(0)->keepAlive();
        QVERIFY(keepAlive.on);
        QCOMPARE(keepAlive.idleSeconds, 60);
        // A dead phone is given up within about two minutes of quiet, or of unanswered replies.
        QVERIFY(keepAlive.idleSeconds + keepAlive.intervalSeconds * keepAlive.probes <= 130);
        QCOMPARE(keepAlive.unacknowledgedMilliseconds, 120'000);
    }

    // The counting itself, over an evening's clock.
    void failuresAreCountedWithinTheirWindow() {
        using Clock = net::LoginAttempts::Clock;
        net::LoginAttempts attempts;
        const Clock::time_point start{};
        const QHostAddress mapped(QStringLiteral("::ffff:127.0.0.2"));
        for (int i = 0; i < 4; ++i)
            QVERIFY(!attempts.noteFailure(kStranger, 30011, start + i * 3min));
        // The first failure has left the window: four in it, no lock-out.
        QVERIFY(!attempts.noteFailure(kStranger, 30011, start + 10min));
        QVERIFY(!attempts.isLockedOut(kStranger, 30011, start + 10min));
        // The fifth within ten minutes, from the same phone seen through an IPv6 socket.
        QVERIFY(attempts.noteFailure(mapped, 30011, start + 12min));
        QVERIFY(attempts.isLockedOut(kStranger, 30011, start + 21min));
        QVERIFY(!attempts.isLockedOut(kStranger, 30012, start + 21min));
        QVERIFY(!attempts.isLockedOut(kOtherStranger, 30011, start + 21min));
        QVERIFY(!attempts.isLockedOut(kStranger, 30011, start + 22min));
        // An accepted login forgets the typos before it.
        QVERIFY(!attempts.noteFailure(kDriversAddress, 30011, start));
        attempts.noteSuccess(kDriversAddress, 30011);
        for (int i = 0; i < 4; ++i)
            QVERIFY(!attempts.noteFailure(kDriversAddress, 30011, start + 1min));
    }
};

QTEST_GUILESS_MAIN(StrangersTest)
#include "test_strangers.moc"
