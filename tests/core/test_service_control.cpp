/*
 * Drives a Service through its life in a temporary folder. A ServiceFolder provides SETSERVER.INI,
 * TAXI_GPRS.FDB, driver ports and a network that can be cut, a RunningService holds the service,
 * and a ScriptedOperator records messages, errors and questions and answers questions from a
 * queue. Each slot builds its own folder and service, usually through startUp, and cleanup
 * destroys the service before the folder. The constants are the exact operator texts, compared
 * verbatim, so any change to a message in the service must be mirrored here.
 */
#include "app/service.h"
#include "net/listener.h"
#include "support/fake_terminal.h"
#include "support/service_fixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace taxi;
using namespace taxi::test;

namespace {

const QString kNoSettingsFile = QStringLiteral(
    "Не найдено файл налаштування зєднання з головною базою даних (SETSERVER.INI). Після виправлення помилки "
    "повторіть спробу !!!");
const QString kNoConnection =
    QStringLiteral("Немає можливості запустити роздачі, так як немає зєднання з базою данних !!!");
const QString kCreating = QStringLiteral("Створення бази даних налаштувань зєднань TAXI_GPRS.FDB !!!");
const QString kCreated = QStringLiteral(
    "База даних налаштувань зєднань TAXI_GPRS.FDB успішно створена. При потребі збережіть налаштування !!!");
const QString kCreationFailed = QStringLiteral(
    "Помилка в створені бази даних налаштувань зєднань TAXI_GPRS.FDB (невірні логін/пароль сервера). Після "
    "виправлення помилки повторіть спробу !!!");
const QString kCannotClose = QStringLiteral(
    "НЕМАЄ МОЖЛИВОСТІ ЗАКРИТИ ПРОГРАМУ - ВКЛЮЧЕНІ РОЗДАЧИ (потрібно спочатку обнулити роздачи)");
const QString kConfirmStop = QStringLiteral(
    "При закритті роздач пропадуть зєднання з водіями (при умові їх наявності). Закрити роздачі ????");
const QString kDatabaseLost = QStringLiteral(
    "НЕМАЄ  ЗВЯЗКУ З БАЗОЮ (можливо пропала сітка або т.і.) --- ВИХІД З ПРОГРАМИ.\n ПІСЛЯ ОБНОВЛЕННЯ ЗВЯЗКУ "
    "ПЕРЕЗАПУСТІТЬ ПРОГРАМУ І ОБНОВІТЬ РОЗДАЧИ.");
const QString kStatusOn = QStringLiteral("РОЗДАЧИ  ВКЛЮЧЕНІ");
const QString kStatusOff = QStringLiteral("РОЗДАЧИ НЕ ЗАДІЯНІ");

// True only when neither the dispatcher nor the settings database is attached, which is the state
// expected after a failed start-up and after closing.
bool noDatabaseOpen(Service& service) {
    return !service.data.dispatcherDb.isAttached() && !service.data.settingsDb.isAttached();
}

} // namespace

// The life of the whole service in this process: start-up, start and stop of the distribution, closing
// and the loss of the dispatcher database.
class ServiceControlTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServiceFolder> m_folder;
    // cleanup resets m_service before m_folder, since the running service uses the folder's files
    // and ports.
    std::unique_ptr<RunningService> m_service;

    // A folder with SETSERVER.INI and TAXI_GPRS.FDB and the service started in it, distribution off.
    void startUp() {
        m_folder = std::make_unique<ServiceFolder>();
        m_folder->writeSettings();
        m_folder->createSettingsDatabase();
        m_service = std::make_unique<RunningService>(*m_folder, false);
        // A clean start-up leaves both operator lists empty, because later slots compare whole
        // lists and a stray message would make them fail.
        QCOMPARE(m_service->op().errors, QStringList());
        QCOMPARE(m_service->op().informed, QStringList());
    }
    Service& service() { return **m_service; }
    ScriptedOperator& op() { return m_service->op(); }

    // Finds the listener for the driver's own port, taking the first listener the connections hold
    // on that port.
    net::Listener& listenerOf(int callsign) {
        auto& connections = service().connections;
        return connections.driverListener(connections.firstListenerOnPort(m_folder->driver(callsign).port));
    }

    // The driver logs in and his terminal connects to his port.
    void bind(FakeTerminal& phone, int callsign) {
        // The login goes to the main port and names the driver's port and password. The terminal
        // can connect only once the service listens on that port, and the offer row then confirms
        // the binding.
        sendLogin(m_folder->mainPort(), m_folder->driver(callsign).port, m_folder->driver(callsign).password);
        QTRY_VERIFY(listenerOf(callsign).isListening());
        QVERIFY(phone.connectTo(m_folder->driver(callsign).port));
        QTRY_COMPARE(m_folder->offerRows(), 1);
    }

    QString activity(int callsign) {
        // The records are reopened first so the read reflects the current table; a callsign with
        // no record gives a marker text instead of failing.
        service().data.reopenConnectionRecords();
        for (const db::Row& record : service().data.connectionRecords().rows()) {
            if (record[QStringLiteral("GPRS_SET_KLIENT_POZ")].toInt() == callsign)
                return record[QStringLiteral("GPRS_SET_KLIENT_ACTIVNIST")].toText();
        }
        return QStringLiteral("<no record>");
    }

    void pressStart() {
        service().pressStartStop();
        // On failure the message lists the operator errors that explain why the start was refused;
        // both counters must read zero right after a start.
        QVERIFY2(service().control.isDistributing(), qPrintable(op().errors.join(QLatin1Char('\n'))));
        QCOMPARE(service().control.statusText(), kStatusOn);
        QCOMPARE(service().counters.incoming(), 0);
        QCOMPARE(service().counters.outgoing(), 0);
    }

private slots:
    void cleanup() {
        m_service.reset();
        m_folder.reset();
    }

    void startUpWithoutUsableSettingsOpensNothing_data() {
        QTest::addColumn<bool>("settingsFile");
        QTest::addColumn<QString>("mainPort");
        // A missing file and a main port of 0 count alike as unusable settings, and both rows
        // expect the same messages.
        QTest::newRow("no SETSERVER.INI") << false << QString();
        QTest::newRow("main port 0") << true << QStringLiteral("0");
    }
    void startUpWithoutUsableSettingsOpensNothing() {
        QFETCH(bool, settingsFile);
        QFETCH(QString, mainPort);
        m_folder = std::make_unique<ServiceFolder>();
        if (settingsFile)
            m_folder->writeSettings({{QStringLiteral("GPRS_TAXI/PORT_SERVER"), mainPort}});
        m_folder->createSettingsDatabase();
        m_service = std::make_unique<RunningService>(*m_folder, false);
        // No database is opened, and pressing start/stop afterwards only adds the no-connection
        // message without raising an error.
        QCOMPARE(op().informed, QStringList{kNoSettingsFile});
        QVERIFY(noDatabaseOpen(service()));

        service().pressStartStop();
        QCOMPARE(op().informed, (QStringList{kNoSettingsFile, kNoConnection}));
        QVERIFY(!service().control.isDistributing());
        QCOMPARE(op().errors, QStringList());
    }

    void unreachableDispatcherAtStartUpBlocksTheStart() {
        m_folder = std::make_unique<ServiceFolder>();
        m_folder->writeSettings();
        m_folder->createSettingsDatabase();
        // The network is cut before the service exists, so opening the dispatcher at start-up
        // fails with exactly one error and start/stop is refused afterwards.
        m_folder->network().cut();
        m_service = std::make_unique<RunningService>(*m_folder, false);
        QCOMPARE(op().errors.size(), 1);
        QVERIFY(!service().data.dispatcherDb.isAttached());

        service().pressStartStop();
        QCOMPARE(op().informed, QStringList{kNoConnection});
        QVERIFY(!service().control.isDistributing());
    }

    void missingSettingsDatabaseIsCreatedAndLeftClosed() {
        m_folder = std::make_unique<ServiceFolder>();
        m_folder->writeSettings();
        m_service = std::make_unique<RunningService>(*m_folder, false);
        // The missing TAXI_GPRS.FDB is created, with two messages, but not opened, and the service
        // stays Idle until the program is started again.
        QCOMPARE(op().informed, (QStringList{kCreating, kCreated}));
        QVERIFY(QFile::exists(QDir(m_folder->path()).filePath(DataModule::kSettingsDatabaseFile)));
        QVERIFY(noDatabaseOpen(service()));
        QCOMPARE(service().control.state(), ServiceControl::State::Idle);

        service().pressStartStop(); // usable only after a restart
        QCOMPARE(op().informed.last(), kNoConnection);
    }

    void failedCreationEndsTheProgram() {
        // TAXI_GPRS.FDB names a disk that is gone: the file cannot be made, not even by root.
        QTemporaryDir folder;
        // A symbolic link into a directory that does not exist makes creating the file fail
        // regardless of the user's permissions.
        QVERIFY(QFile::link(QStringLiteral("/nonexistent-disk/TAXI_GPRS.FDB"),
                            folder.filePath(DataModule::kSettingsDatabaseFile)));
        // The service is built directly here rather than through RunningService, so that startUp
        // can be called while the signal spy watches it.
        const WorkingFolder inFolder(folder.path());
        ScriptedOperator op;
        Service service(op);
        QSignalSpy ended(&service, &Service::endRequested);

        service.startUp();

        QCOMPARE(op.informed, (QStringList{kCreating, kCreationFailed}));
        QCOMPARE(ended.size(), 1);
        // A failed creation of the settings database ends the program with its own exit code,
        // passed as the first argument of endRequested.
        QCOMPARE(ended.first().first().toInt(), ServiceControl::kExitSettingsDatabaseFailed);
        QCOMPARE(service.control.state(), ServiceControl::State::Ended);
        QVERIFY(noDatabaseOpen(service));
        service.timer1.stop();
    }

    void closingIsRefusedUntilAConfirmedStop() {
        startUp();
        pressStart();
        FakeTerminal phone;
        bind(phone, 11);
        QCOMPARE(m_folder->markedCars(), 1);
        QCOMPARE(activity(11), QStringLiteral("АКТИВНИЙ"));

        // While distributing, requestClose refuses, tells the operator why, and leaves the
        // distribution on.
        QVERIFY(!service().requestClose());
        QCOMPARE(op().informed.last(), kCannotClose);
        QVERIFY(service().control.isDistributing());

        // Answering no to the stop question leaves the distribution, the terminal and its offer
        // row as they were.
        op().answers = {false};
        service().pressStartStop();
        QCOMPARE(op().questions, QStringList{kConfirmStop});
        QVERIFY(service().control.isDistributing());
        QVERIFY(phone.isConnected());
        QCOMPARE(m_folder->offerRows(), 1);

        // Confirming the stop resets the counters, closes the terminal, stops the main port from
        // accepting, and clears offer rows and car marks, while the driver's activity record is
        // left unchanged.
        op().answers = {true};
        service().pressStartStop();
        QCOMPARE(op().questions.size(), 2);
        QCOMPARE(service().control.statusText(), kStatusOff);
        QCOMPARE(service().counters.incoming(), 0);
        QVERIFY(phone.waitForClosedByService());
        FakeTerminal late;
        QVERIFY(!late.connectTo(m_folder->mainPort(), 500));
        QCOMPARE(m_folder->offerRows(), 0);
        QCOMPARE(m_folder->markedCars(), 0);
        QCOMPARE(activity(11), QStringLiteral("АКТИВНИЙ")); // until the next start-up of the program

        // With the distribution off, closing is allowed; it ends the service and detaches both
        // databases.
        QVERIFY(service().requestClose());
        QCOMPARE(service().control.state(), ServiceControl::State::Ended);
        QVERIFY(noDatabaseOpen(service()));
        QCOMPARE(op().errors, QStringList());
    }

    void newStartNeedsNewLogins() {
        startUp();
        pressStart();
        FakeTerminal phone;
        bind(phone, 12);
        service().pressStartStop(); // the operator confirms
        QVERIFY(!service().control.isDistributing());

        pressStart();
        // After a new start every driver port counts again, but this driver's listener stays
        // closed until he logs in again, so the earlier binding does not carry over.
        QCOMPARE(service().connections.driverPortCount(), int(m_folder->drivers().size()));
        QVERIFY(!listenerOf(12).isListening());
        FakeTerminal again;
        QVERIFY(!again.connectTo(m_folder->driver(12).port, 500));
        bind(again, 12);
        QCOMPARE(op().errors, QStringList());
    }

    void mainPortTakenLeavesTheDistributionOff() {
        startUp();
        QTcpServer squatter;
        // A foreign server holding the main port makes the start fail with one error naming that
        // port; once the port is freed, a second start succeeds.
        QVERIFY(squatter.listen(QHostAddress::Any, m_folder->mainPort()));
        service().pressStartStop();
        QCOMPARE(op().errors.size(), 1);
        QVERIFY2(op().errors.first().contains(QString::number(m_folder->mainPort())),
                 qPrintable(op().errors.first()));
        QVERIFY(!service().control.isDistributing());
        QCOMPARE(service().control.statusText(), kStatusOff);

        squatter.close();
        pressStart();
    }

    void lostDispatcherDatabaseEndsTheDistribution_data() {
        QTest::addColumn<bool>("foundByTheButton");
        QTest::newRow("found by the tick") << false;
        QTest::newRow("found by the start/stop button") << true;
    }
    // Both rows end with the database-lost exit code. When the button finds the loss first, the
    // no-connection message comes before the lost message and no stop question is asked.
    void lostDispatcherDatabaseEndsTheDistribution() {
        QFETCH(bool, foundByTheButton);
        startUp();
        pressStart();
        QSignalSpy ended(&service(), &Service::endRequested);
        m_folder->network().cut();
        QStringList expectedMessages{kDatabaseLost};
        if (foundByTheButton) {
            service().pressStartStop();
            expectedMessages.prepend(kNoConnection);
            QVERIFY(op().questions.isEmpty());
        }
        // At most two ticks are given to notice the loss, and the loop stops at the first emission
        // so the size check can demand exactly one.
        for (int tick = 0; tick < 2 && ended.isEmpty(); ++tick)
            service().timer1.tick();

        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toInt(), ServiceControl::kExitDatabaseLost);
        QCOMPARE(op().informed, expectedMessages);
        QCOMPARE(service().control.statusText(), kStatusOff);
        // Ending also stops timer1 and detaches both databases, and it shows information messages
        // only, with no error.
        QVERIFY(!service().timer1.isActive());
        QVERIFY(noDatabaseOpen(service()));
        QCOMPARE(op().errors, QStringList());
    }

    void lostDispatcherDatabaseWhileOffChangesNothing() {
        startUp();
        QSignalSpy ended(&service(), &Service::endRequested);
        // While the service is idle, ticks ignore the lost database: there is no signal, no
        // message, and timer1 keeps running; the loss shows only when start/stop is pressed.
        m_folder->network().cut();
        service().timer1.tick();
        service().timer1.tick();

        QCOMPARE(ended.size(), 0);
        QCOMPARE(op().informed, QStringList());
        QCOMPARE(op().errors, QStringList());
        QVERIFY(service().timer1.isActive());
        QCOMPARE(service().control.state(), ServiceControl::State::Idle);

        service().pressStartStop();
        QCOMPARE(op().informed, QStringList{kNoConnection});
        QVERIFY(!service().control.isDistributing());
    }
};

QTEST_GUILESS_MAIN(ServiceControlTest)
#include "test_service_control.moc"
