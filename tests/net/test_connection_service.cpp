/*
 * Runs the whole connection service inside this process through DriverSession, which starts it
 * with settings lines and exposes its folder, database, log, journal, listeners and operator
 * errors, while FakeTerminal plays the terminals over real sockets. A login goes to the main port
 * as "@OC(port)[password]@". When it is accepted, that driver's own port starts listening, and a
 * terminal that connects there is bound, which writes an offer row and marks the driver active.
 * Each slot starts its own session and cleanup() destroys it afterwards. The checks then read log
 * lines, journal entries and database rows to see what each request changed and what it left
 * alone.
 */
#include "app/service.h"
#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "net/listener.h"
#include "net/port_slot.h"
#include "support/driver_session.h"

#include <QTest>
#include <array>
#include <chrono>

using namespace taxi;
using namespace taxi::test;

namespace {

// The exact reply an outdated terminal gets: the notice text as UTF-8, then Base64, placed between
// DataStoyanka tags with order number -1, and closed by the '@' that ends every message. Tests
// compare received bytes with it byte for byte, so the text and the framing must match what the
// service sends.
const QByteArray kUpdateNotice =
    "<DataClient><NumZam>-1</NumZam><DataStoyanka>" +
    QStringLiteral(
        "УВАГА. ПОТРІБНО ОНОВИТИ ВЕРСІЮ ПРОГРАМИ. ОНОВИТИ Є МОЖЛИВІСТЬ ЧЕРЕЗ КНОПКУ <Оновити версію> В "
        "ОПЦІЯХ ПРОГРАМИ (в тому меню де є видалити програму) АБО ЗАКАЧАВШИ ПОНОВОМУ З САЙТА.")
        .toUtf8()
        .toBase64() +
    "</DataStoyanka></DataClient>@";

// What one client on the main port leaves behind before the real logins come.
enum class Disturbance { LoneMarkThenClose, LoneMarkAndStay, CutLoginThenClose, CutLoginThenReset };

} // namespace

// Lets QTest::addColumn<Disturbance> and QFETCH store the enum in the QVariant-backed data rows;
// without it the data-driven test does not compile.
Q_DECLARE_METATYPE(Disturbance)

// Terminals against the whole service in this process: real sockets, the real local database server.
class ConnectionServiceTest : public QObject {
    Q_OBJECT

private:
    // Owns the running service and its helpers. It is null before a slot calls startService and
    // again after cleanup(), so folder() and the other accessors are only usable in between.
    std::unique_ptr<DriverSession> m_session;

    // A fresh session, started with the settings.
    [[nodiscard]] bool startService(const IniLines& settings = {}) {
        m_session = std::make_unique<DriverSession>();
        // Callers wrap this in QVERIFY, so a service that fails to start ends the test before any
        // socket is touched.
        return m_session->start(settings);
    }

    ServiceFolder& folder() { return m_session->folder(); }

    // Reopens the connection records first so the scan sees what the service committed since they
    // were last read. It then returns the activity text of the first record whose
    // GPRS_SET_KLIENT_POZ equals the callsign, or a marker that no activity value can equal, so a
    // missing record fails the comparison visibly.
    QString activity(int callsign) {
        m_session->service().data.reopenConnectionRecords();
        for (const db::Row& record : m_session->service().data.connectionRecords().rows()) {
            if (record[QStringLiteral("GPRS_SET_KLIENT_POZ")].toInt() == callsign)
                return record[QStringLiteral("GPRS_SET_KLIENT_ACTIVNIST")].toText();
        }
        return QStringLiteral("<no record>");
    }

    // Reads the car model of the driver's on-air row through a dispatcher query. The tests look
    // for the "{GPRS}" prefix, which is present only while a terminal is bound; "<no row>" means
    // the driver is not on the air at all.
    QString carModel(int callsign) {
        const db::ResultSet rows = folder().dispatcherSelect(
            {QStringLiteral("SELECT ZAD_AVTO_MARKA_AVTO FROM ZADIANI_AVTO WHERE ZAD_AVTO_POZIVNIY = ?")},
            {callsign});
        return rows.isEmpty() ? QStringLiteral("<no row>") : rows.first().at(0).toText();
    }

private slots:
    // QtTest calls this after each test function, so destroying the session here stops the service
    // and closes its sockets before the next test starts.
    void cleanup() { m_session.reset(); }

    void loginBindAndDisconnectMoveTheMarks() {
        // This run has SET_DYI_VODIY/VHID_V_SYSTEM at 1, and the journal check below expects
        // exactly one login entry under it.
        QVERIFY(startService({{QStringLiteral("SET_DYI_VODIY/VHID_V_SYSTEM"), QStringLiteral("1")}}));
        FakeTerminal main;
        QVERIFY(main.connectTo(folder().mainPort()));
        // With a driver port of, say, 5011, this sends "@OC(5011)[1111]@"; the leading and
        // trailing '@' are the message delimiters.
        main.send("@OC(" + QByteArray::number(folder().driver(11).port) + ")[1111]@");
        QTRY_VERIFY(m_session->listenerOf(11).isListening());
        QVERIFY(m_session->logContains(QStringLiteral("Запит на вхід водія № 11")));
        // receivedAfterQuiet returns whatever arrived once the line has been silent for 100 ms, so
        // an empty result means no reply at all.
        QCOMPARE(main.receivedAfterQuiet(100), QByteArray()); // a login is never answered
        QCOMPARE(m_session->journal(11), QStringList{QStringLiteral("Вхід в систему #0")});
        // The driver is on the air in the pool, at the end of its queue.
        const db::Row onAir =
            folder()
                .dispatcherSelect({QStringLiteral("SELECT ZAD_AVTO_VULICA, ZAD_AVTO_CHAS_ZAMOVL, "
                                                  "ZAD_AVTO_FIO_VODIY FROM ZADIANI_AVTO WHERE "
                                                  "ZAD_AVTO_POZIVNIY = 11")})
                .first();
        // "[]{}" as street and "0001" as time are what a fresh login writes.
        // callsignOnTheAirUnderAnotherNameStartsNothing inserts the same values to imitate an
        // earlier login.
        QCOMPARE(onAir.at(0).toText(), QStringLiteral("[]{}"));
        QCOMPARE(onAir.at(1).toText(), QStringLiteral("0001"));
        QCOMPARE(onAir.at(2).toText(), folder().driver(11).name);

        FakeTerminal phone;
        QVERIFY(phone.connectTo(folder().driver(11).port));
        // Connecting to the driver's port binds it; the log line with the connection count of 1
        // marks the moment the binding is done.
        QTRY_VERIFY(m_session->logContains(QStringLiteral("кіл. підк. = 1")));
        // Seen by the dispatchers at once, without any request from the terminal.
        QCOMPARE(activity(11), QStringLiteral("АКТИВНИЙ"));
        QVERIFY(carModel(11).startsWith(QStringLiteral("{GPRS}")));
        QCOMPARE(folder().offerRows(11), 1);

        // A graceful close, unlike reset() further down, undoes every mark of the binding but
        // keeps the port listening.
        phone.disconnect();
        QTRY_VERIFY(
            m_session->logContains(QStringLiteral("ПОРТ ВІДКЛЮЧИВСЯ > %1").arg(folder().driver(11).port)));
        QTRY_COMPARE(folder().offerRows(11), 0);
        QCOMPARE(activity(11), QStringLiteral("неактивний"));
        QVERIFY(!carModel(11).contains(QStringLiteral("{GPRS}")));
        QVERIFY(m_session->listenerOf(11).isListening()); // the terminal may come back without a new login
        QVERIFY(phone.connectTo(folder().driver(11).port));
        QTRY_COMPARE(folder().offerRows(11), 1);
        // Back without a new login, he is the driver of his record again: marked active, and his
        // requests act under his name (his personal message is listed for it).
        QCOMPARE(activity(11), QStringLiteral("АКТИВНИЙ"));
        QCOMPARE(m_session->slotOf(11).driverName, folder().driver(11).name);
        phone.send("@OSOBPOV@");
        QVERIFY(phone.waitForReplies(1));
        // encoded() gives the text in the same encoded form that replies carry, so its absence
        // shows the service found a message for driver 11.
        QVERIFY(!phone.received().contains(encoded(QStringLiteral("немає не прочитаних повідомлень"))));
    }

    // Binds driver 12, then updates his offer row from a second attachment, the way a dispatcher
    // would. The update only goes through within the 2-second lock timeout if the service holds no
    // lock on that row after binding.
    void boundOfferRowCanBeUpdatedByDispatchersAtOnce() {
        QVERIFY(startService());
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 12));
        db::Attachment dispatcher;
        // The database path comes from MON$DATABASE through the service's own dispatcher query, so
        // the separate attachment opens the same database the service uses.
        dispatcher.attach(
            QStringLiteral("localhost:") +
                folder()
                    .dispatcherSelect({QStringLiteral("SELECT MON$DATABASE_NAME FROM MON$DATABASE")})
                    .first()
                    .at(0)
                    .toText(),
            folder().credentials());
        db::Transaction transaction(dispatcher);
        transaction.setLockTimeout(2);
        db::Query(transaction)
            .execute({QStringLiteral("UPDATE REFLESH_DANI_VODIY_GPRS SET REFLESH_VODIY_ZAMOV = '+' "
                                     "WHERE REFLESH_VODIY_POZ = 12")});
        transaction.commitIfActive();
        dispatcher.detach();
    }

    void hostileInputChangesNothingAndServiceGoesOn() {
        QVERIFY(startService());
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 13));
        FakeTerminal main;
        QVERIFY(main.connectTo(folder().mainPort()));
        const QByteArray driverPort = QByteArray::number(folder().driver(15).port);
        // Two logins in one send, both for driver 15's port, with quote and comment marks in the
        // password. Neither may match, so port 15 stays closed and no one else goes on the air.
        main.send("@OC(" + driverPort + ")[' OR '1'='1]@@OC(" + driverPort + ")[1111' --]@");
        // A port value that is not a number is the only case here that reaches the operator, and
        // the error names the value it got.
        main.send("@OC(x' OR 1=1 --)[1111]@");
        QTRY_COMPARE(m_session->op().errors.size(), 1); // a port that is not a number reaches the operator
        QVERIFY(m_session->op().errors.first().contains(QStringLiteral("x' OR 1=1 --")));
        QVERIFY(!m_session->listenerOf(15).isListening());
        // The single on-air row is driver 13, bound at the start, so the quoted passwords added no
        // rows.
        QCOMPARE(folder()
                     .dispatcherSelect({QStringLiteral("SELECT COUNT(*) FROM ZADIANI_AVTO")})
                     .first()
                     .at(0)
                     .toInt(),
                 1);

        // Each piece on its own read: junk in front of a request in the same chunk would be its prefix.
        phone.send(QByteArray(100 * 1024, 'x'));
        QTest::qWait(100);
        // A fixed byte pattern, so every run sends the same 4096 bytes. For example, i = 1 gives
        // 7919 % 256 = 239. Every '@' is turned into 'a' so that no byte can open or close a
        // message.
        QByteArray garbage(4096, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 7919) % 256);
        phone.send(garbage.replace('@', 'a'));
        QTest::qWait(100);
        // After 100 KiB of 'x' and the binary junk, a well-formed request still gets the notice.
        // endsWith allows anything that came before it, and the error count staying at 1 shows the
        // junk reported nothing.
        phone.send("@PZ3@");
        QVERIFY(phone.waitForReplies(1));
        QVERIFY(phone.received().endsWith(kUpdateNotice));
        QVERIFY(phone.isConnected());
        QCOMPARE(m_session->op().errors.size(), 1);
    }

    // A second login for a driver who is already bound closes his terminal and removes his offer
    // row, but unlike a debtor's login it keeps the port listening, so the next connection binds
    // again with no further login.
    void repeatedLoginDropsTheConnectionAndKeepsThePort() {
        QVERIFY(startService());
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 11));
        m_session->logIn(11);
        QVERIFY(phone.waitForClosedByService());
        QVERIFY(
            m_session->logContains(QStringLiteral("закриття порта при повторному запиті вільності порта")));
        QTRY_COMPARE(folder().offerRows(11), 0);
        QVERIFY(m_session->listenerOf(11).isListening());
        FakeTerminal again;
        QVERIFY(again.connectTo(folder().driver(11).port));
        QTRY_COMPARE(folder().offerRows(11), 1);
    }

    // Both rows expect the same refusal text and journal entry. In the first row the debtor list
    // holds only 0, so driver 17 is refused for a reason other than this list; in the second,
    // "[3][12]" names callsigns 3 and 12.
    void refusedLogins_data() {
        QTest::addColumn<int>("callsign");
        QTest::addColumn<QString>("debtors");
        QTest::newRow("black list") << 17 << QStringLiteral("[0]");
        QTest::newRow("debtor") << 12 << QStringLiteral("[3][12]");
    }
    void refusedLogins() {
        QFETCH(int, callsign);
        QFETCH(QString, debtors);
        // The debtor list is set under GPRS_TAXI/DODAT_DO_BORG before start, so the very first
        // login is checked against it.
        QVERIFY(startService({{QStringLiteral("GPRS_TAXI/DODAT_DO_BORG"), debtors}}));
        m_session->logIn(callsign);
        const QString refusal =
            QStringLiteral("Відмова водію позивного N[%1], так як він знаходиться в чорному "
                           "списку !!!")
                .arg(callsign);
        QTRY_VERIFY(m_session->logContains(refusal));
        QCOMPARE(m_session->journal(callsign),
                 QStringList{QStringLiteral("Відмова входа в систему (чорний список) ! #0")});
        QVERIFY(!m_session->listenerOf(callsign).isListening());
        // No on-air row may exist after a refusal: the refused driver was never put on the air.
        QCOMPARE(folder()
                     .dispatcherSelect({QStringLiteral("SELECT COUNT(*) FROM ZADIANI_AVTO")})
                     .first()
                     .at(0)
                     .toInt(),
                 0);
    }

    void debtorWithAConnectionLosesItAndThePort() {
        QVERIFY(startService());
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 12));
        // The debtor list changes while the service runs and driver 12 is bound. His next login
        // then closes the connection and also stops the port, unlike the plain repeated login
        // above.
        m_session->service().settings.setText(QStringLiteral("DODAT_DO_BORG"), QStringLiteral("[12]"));
        m_session->logIn(12);
        QVERIFY(phone.waitForClosedByService());
        QTRY_VERIFY(!m_session->listenerOf(12).isListening());
    }

    // The port stays open for the driver who logged in: a wrong password may be anybody's.
    void wrongPasswordSaysNothingAndLeavesThePortOpen() {
        QVERIFY(startService());
        m_session->logIn(14);
        QTRY_VERIFY(m_session->listenerOf(14).isListening());
        // Counts the log lines before the bad login, so only the lines written after it are
        // searched for any driver message.
        const int lines = int(m_session->logLines().size());
        m_session->logIn(14, QStringLiteral("0000"));
        // A fixed wait, because the expected outcome is that nothing happens and there is no event
        // to wait for.
        QTest::qWait(300);
        QVERIFY(m_session->listenerOf(14).isListening());
        QCOMPARE(m_session->logLines().mid(lines).filter(QStringLiteral("водія")), QStringList());
    }

    void carOfAnotherDriverSaysNothingAndClosesAnIdlePort() {
        QVERIFY(startService());
        m_session->logIn(14);
        QTRY_VERIFY(m_session->listenerOf(14).isListening());
        // Setting TABL_AVTO_NOM_VODIY to 0 detaches car 14 from its driver. The next login then
        // finds the car held by someone else, and the idle port closes without a refusal line.
        folder().dispatcherExecute(
            {QStringLiteral("UPDATE DANI_AVTO SET TABL_AVTO_NOM_VODIY = 0 WHERE TABL_AVTO_POZIVN = 14")});
        const int lines = int(m_session->logLines().size());
        m_session->logIn(14);
        QTRY_VERIFY(!m_session->listenerOf(14).isListening());
        QCOMPARE(m_session->logLines().mid(lines).filter(QStringLiteral("водію")), QStringList());
    }

    void bindingLoadsTheHeldOrderIntoTheSlot() {
        QVERIFY(startService());
        m_session->logIn(15);
        QTRY_VERIFY(m_session->listenerOf(15).isListening());
        // Gives order 1044 the value '7' in ZAMOVL_CHAS_PRIYOM_VODIY and assigns it to driver 15
        // as held (ZAD_AVTO_ZADIANIST = 1). The 7 reappears below in clientCode and inside the
        // braces of orderExtra.
        folder().dispatcherExecute({QStringLiteral(
            "UPDATE ZAMOVLENNIA SET ZAMOVL_CHAS_PRIYOM_VODIY = '7' WHERE ZAMOVL_NUMBER = 1044")});
        folder().dispatcherExecute({QStringLiteral("UPDATE ZADIANI_AVTO SET ZAD_AVTO_NOMER_ZAMOVL = 1044, "
                                                   "ZAD_AVTO_ZADIANIST = 1 WHERE ZAD_AVTO_POZIVNIY = 15")});
        FakeTerminal phone;
        QVERIFY(phone.connectTo(folder().driver(15).port));
        QTRY_COMPARE(folder().offerRows(15), 1);
        const net::PortSlot& slot = m_session->slotOf(15);
        QCOMPARE(slot.orderNumber, 1044);
        QCOMPARE(slot.orderFrom, QStringLiteral("вул. Соборна, 14"));
        QCOMPARE(slot.orderTo, QStringLiteral("Вокзал"));
        QCOMPARE(slot.clientCode, 7);
        QCOMPARE(slot.orderStatus, QStringLiteral("HI"));
        QCOMPARE(slot.orderExtra, QStringLiteral("ч.в.з.{7} тар.[Місто] біля аптеки, чекати 5 хв"));
        // The order time read from the order must lie about six minutes before now, with 90
        // seconds of slack for a slow run.
        QVERIFY(qAbs(slot.orderTime.secsTo(QDateTime::currentDateTime()) - 6 * 60) < 90);
        // Binding also copies the held order number into the driver's offer row.
        QCOMPARE(folder()
                     .dispatcherSelect(
                         {QStringLiteral("SELECT REFLESH_VODIY_NZ FROM REFLESH_DANI_VODIY_GPRS WHERE "
                                         "REFLESH_VODIY_POZ = 15")})
                     .first()
                     .at(0)
                     .toInt(),
                 1044);
    }

    // Records written past the records page (by isql, or before it refused) may share a port. The first
    // of them gets the port, the operator reads once which port is named twice, and the port's driver is
    // served as if he were alone on it.
    void sharedPortGoesToTheFirstRecord() {
        // The session is created but not started yet, so records 13 and 14 can be given driver
        // 12's port before the listeners are built from the records.
        m_session = std::make_unique<DriverSession>();
        const int port = folder().driver(12).port;
        folder().changeRecord(14, quint16(port), QStringLiteral("2222"));
        folder().changeRecord(13, quint16(port), QStringLiteral("3333"));
        QVERIFY(m_session->start());
        auto& connections = m_session->service().connections;
        // Two records lose their port, so two fewer driver ports than drivers are set up.
        QCOMPARE(connections.driverPortCount(), int(folder().drivers().size()) - 2);
        // The first and last listener on the port are the same index, so exactly one listener
        // exists there and it belongs to callsign 12, the first record.
        const int k = connections.firstListenerOnPort(port);
        QCOMPARE(connections.lastListenerOnPort(port), k);
        QCOMPARE(connections.slot(k).callsign, 12);
        // A single log line names all three callsigns and the one that keeps the port.
        QCOMPARE(m_session->linesContaining(QStringLiteral("ЗАДАНИЙ У КІЛЬКОХ ЗАПИСАХ")),
                 QStringList{QStringLiteral("ПОРТ %1 ЗАДАНИЙ У КІЛЬКОХ ЗАПИСАХ, ПОЗИВНІ [12][13][14] - ПОРТ "
                                            "ОТРИМУЄ ЛИШЕ ПОЗИВНИЙ [12]")
                                 .arg(port)});

        m_session->logIn(12);
        QTRY_VERIFY(connections.driverListener(k).isListening());
        QVERIFY2(m_session->op().errors.isEmpty(),
                 qPrintable(m_session->op().errors.join(QLatin1Char('\n'))));
        FakeTerminal phone;
        QVERIFY(phone.connectTo(quint16(port)));
        phone.send("@PZ3@");
        QVERIFY(phone.waitForReplies(1));
        // An exact match shows the shared port answers driver 12's terminal with nothing extra
        // from the other two records.
        QCOMPARE(phone.receivedAfterQuiet(100), kUpdateNotice);
    }

    void callsignOnTheAirUnderAnotherNameStartsNothing() {
        QVERIFY(startService());
        // Puts callsign 16 on the air under another name, with the same street and time values a
        // login writes, before he logs in himself.
        folder().dispatcherExecute(
            {QStringLiteral("INSERT INTO ZADIANI_AVTO (ZAD_AVTO_POZIVNIY, ZAD_AVTO_FIO_VODIY, "
                            "ZAD_AVTO_VULICA, ZAD_AVTO_CHAS_ZAMOVL) VALUES (16, 'Інший', "
                            "'[]{}', '0001')")});
        m_session->logIn(16);
        QTRY_VERIFY(m_session->logContains(QStringLiteral(
            "закриття порта - так як такий таксист попередньо вийшов на звязок під іншим фіо")));
        QVERIFY(!m_session->listenerOf(16).isListening());
    }

    // While driver 13 is bound, a second connection to his port is closed at once. The connection
    // count still reaches 2 in the log, and the first terminal keeps both its binding and its
    // offer row.
    void secondConnectionToABoundPortIsRefused() {
        QVERIFY(startService());
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 13));
        FakeTerminal intruder;
        QVERIFY(intruder.connectTo(folder().driver(13).port));
        QVERIFY(intruder.waitForClosedByService());
        QVERIFY(m_session->logContains(QStringLiteral(
            "ТЕЛЕФОН ПОДАВ НЕВІРНУ ЗАЯВКУ НА ПІДКЛЮЧЕННЯ / ПІДКЛЮЧЕНЬ ДО ПОРТА БІЛЬШЕ ОДНОГО")));
        QVERIFY(m_session->logContains(QStringLiteral("кіл. підк. = 2")));
        QCOMPARE(folder().offerRows(13), 1); // the first terminal stays bound
        QVERIFY(phone.isConnected());
    }

    // A reset, unlike a graceful close, is treated as a network fault. It writes a journal entry,
    // removes every mark and stops the port, so a connection attempt within 300 ms fails until the
    // driver logs in again.
    void resetConnectionStopsThePortUntilTheNextLogin() {
        QVERIFY(startService());
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 11));
        phone.reset();
        QTRY_VERIFY(
            m_session->logContains(QStringLiteral("ПОМИЛКА ПОРТА > %1").arg(folder().driver(11).port)));
        QTRY_VERIFY(!m_session->listenerOf(11).isListening());
        QCOMPARE(folder().offerRows(11), 0);
        QVERIFY(!carModel(11).contains(QStringLiteral("{GPRS}")));
        QCOMPARE(m_session->journal(11), QStringList{QStringLiteral("ЗБІЙ У ЗВЯЗКУ / СІТЦІ #0")});
        FakeTerminal again;
        QVERIFY(!again.connectTo(folder().driver(11).port, 300));
        m_session->logIn(11);
        QVERIFY(again.connectTo(folder().driver(11).port));
    }

    // Both drivers send the same exit request. Driver 11 loses his rows, while driver 12, whose
    // on-air row holds order 1, keeps his row and only gets the log line.
    void exitTakesTheDriverOffTheAirUnlessHeHoldsAnOrder() {
        QVERIFY(startService());
        FakeTerminal first;
        QVERIFY(m_session->bind(first, 11));
        FakeTerminal second;
        QVERIFY(m_session->bind(second, 12));
        folder().dispatcherExecute({QStringLiteral(
            "UPDATE ZADIANI_AVTO SET ZAD_AVTO_NOMER_ZAMOVL = 1 WHERE ZAD_AVTO_POZIVNIY = 12")});
        first.send("@EXIT@");
        second.send("@EXIT@");
        QTRY_COMPARE(m_session->rowsOf(11), QStringList{});
        QTRY_VERIFY(m_session->logContains(
            QStringLiteral("Водій № 12 сам закрив свій порт / дав запит зняти з ефіру (якщо в "
                           "нього немає активних замовлень)")));
        QCOMPARE(m_session->rowsOf(12).size(), 1);
        // The close request only writes a log line; the service leaves the connection open for the
        // terminal to close itself.
        first.send("@CLOSE@");
        QTRY_VERIFY(m_session->logContains(QStringLiteral("Водій № 11 сам закрив свій порт")));
        QVERIFY(first.isConnected()); // nothing but the line: the terminal closes by itself
    }

    // Each of the seven version requests, from "@PZ@" to "@PZ6@", must receive the same update
    // notice.
    void outdatedTerminalsAreToldToUpdate_data() {
        QTest::addColumn<QByteArray>("request");
        for (const char* request : {"@PZ@", "@PZ1@", "@PZ2@", "@PZ3@", "@PZ4@", "@PZ5@", "@PZ6@"})
            QTest::newRow(request) << QByteArray(request);
    }
    void outdatedTerminalsAreToldToUpdate() {
        QFETCH(QByteArray, request);
        // Starts a session only when none exists, so the rest of the slot never runs on a null
        // session.
        if (!m_session) {
            QVERIFY(startService());
        }
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 14));
        phone.send(request);
        QVERIFY(phone.waitForReplies(1));
        QCOMPARE(phone.receivedAfterQuiet(100), kUpdateNotice);

        FakeTerminal main; // the same request on the main port changes nothing and gets nothing
        QVERIFY(main.connectTo(folder().mainPort()));
        main.send(request);
        QCOMPARE(main.receivedAfterQuiet(), QByteArray());
        // Waits until the service has counted the connection gone, so it is finished before the
        // next data row starts.
        phone.disconnect();
        QTRY_COMPARE(m_session->listenerOf(14).connectionCount(), 0);
    }

    // What a hostile or broken network leaves behind must not touch anybody else's requests.
    void disturbedMainPortLeavesLoginsWorking_data() {
        // The rows cover a lone '@' followed by close or by nothing, and a login cut before its
        // closing bracket followed by a graceful close or a reset.
        QTest::addColumn<Disturbance>("disturbance");
        QTest::newRow("lone mark, then close") << Disturbance::LoneMarkThenClose;
        QTest::newRow("lone mark, connection stays") << Disturbance::LoneMarkAndStay;
        QTest::newRow("cut login, then close") << Disturbance::CutLoginThenClose;
        QTest::newRow("cut login, then reset") << Disturbance::CutLoginThenReset;
    }

    void disturbedMainPortLeavesLoginsWorking() {
        QFETCH(Disturbance, disturbance);
        QVERIFY(startService());
        FakeTerminal disturber;
        QVERIFY(disturber.connectTo(folder().mainPort()));
        const bool cut =
            disturbance == Disturbance::CutLoginThenClose || disturbance == Disturbance::CutLoginThenReset;
        // A cut login stops after "[11", before the ']' and the closing '@'; the other
        // disturbances send only the opening '@'.
        disturber.send(cut ? "@OC(" + QByteArray::number(folder().driver(12).port) + ")[11" : "@");
        // The wait gives the service time to read the fragment before the close or reset, so the
        // fragment is really left inside the service.
        disturber.receivedAfterQuiet(100);
        if (disturbance == Disturbance::CutLoginThenReset)
            disturber.reset();
        else if (disturbance != Disturbance::LoneMarkAndStay)
            disturber.disconnect();

        // Each of the three later logins comes on its own new main-port connection and must open
        // its port with no operator error, whatever the fragment left behind.
        for (const int callsign : {11, 13, 15}) {
            m_session->logIn(callsign);
            QTRY_VERIFY(m_session->listenerOf(callsign).isListening());
        }
        QVERIFY2(m_session->op().errors.isEmpty(),
                 qPrintable(m_session->op().errors.join(QLatin1Char('\n'))));
    }

    // Three main-port connections send their logins one byte at a time in turns. The test passes
    // only if each connection's bytes are put together apart from the others'.
    void loginsInterleavedByteByByteEachWork() {
        QVERIFY(startService());
        const QList<int> callsigns{11, 12, 13};
        std::array<FakeTerminal, 3> terminals;
        QList<QByteArray> logins;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(terminals[i].connectTo(folder().mainPort()));
            logins.append("@OC(" + QByteArray::number(folder().driver(callsigns[i]).port) + ")[1111]@");
        }
        // The loop runs over the first login's length, so it relies on all three driver ports
        // having the same number of digits.
        for (qsizetype at = 0; at < logins.first().size(); ++at) {
            for (int i = 0; i < 3; ++i) {
                terminals[i].send(logins[i].mid(at, 1));
                QTest::qWait(1);
            }
        }
        for (const int callsign : callsigns)
            QTRY_VERIFY(m_session->listenerOf(callsign).isListening());
        QVERIFY(m_session->op().errors.isEmpty());
    }

    // A bound terminal sends half a request, "@PZ", and then resets, which stops the port until
    // the next login.
    void halfRequestOfAResetTerminalIsNotPrefixedToTheNext() {
        QVERIFY(startService());
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 11));
        phone.send("@PZ");
        phone.receivedAfterQuiet(100);
        phone.reset();
        QTRY_VERIFY(!m_session->listenerOf(11).isListening());

        FakeTerminal again;
        // The exact equality shows the leftover "@PZ" went away with the reset connection and was
        // not put in front of "@PZ1@".
        QVERIFY(m_session->bind(again, 11));
        again.send("@PZ1@");
        QVERIFY(again.waitForReplies(1));
        QCOMPARE(again.received(), kUpdateNotice);
    }

    // A value too long for its column matches nothing: a refused login, not an error for the operator.
    void overlongLoginValuesAreQuietlyRefused_data() {
        // An empty port means driver 11's real port. The 40-digit port is 38 zeros followed by
        // "11", which is numerically 11 but too long for its column.
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("password of 25 characters") << QByteArray() << QByteArray(25, '1');
        QTest::newRow("password of 900 characters") << QByteArray() << QByteArray(900, 'p');
        QTest::newRow("port of 40 digits") << QByteArray(38, '0') + "11" << QByteArray("1111");
    }

    void overlongLoginValuesAreQuietlyRefused() {
        QFETCH(QByteArray, port);
        QFETCH(QByteArray, password);
        QVERIFY(startService());
        FakeTerminal main;
        QVERIFY(main.connectTo(folder().mainPort()));
        if (port.isEmpty())
            port = QByteArray::number(folder().driver(11).port);
        main.send("@OC(" + port + ")[" + password + "]@");
        // No reply and no operator error within 300 ms: the overlong value is treated like a plain
        // mismatch.
        QCOMPARE(main.receivedAfterQuiet(300), QByteArray());
        QVERIFY2(m_session->op().errors.isEmpty(),
                 qPrintable(m_session->op().errors.join(QLatin1Char('\n'))));
        QVERIFY(!m_session->listenerOf(11).isListening());
        // A normal login still opens port 11, so the refused attempts left no state behind.
        m_session->logIn(11);
        QTRY_VERIFY(m_session->listenerOf(11).isListening());
    }

    // A main-port connection is let go after its time, whatever it sent; the line tells the operator which.
    void mainPortConnectionsAreClosedAfterTheirTime() {
        QVERIFY(startService());
        // Shortens the main-port lifetime to one second, so all three connections run out within
        // the 5-second waits below.
        m_session->service().connections.setMainPortLifetime(std::chrono::milliseconds(1000));
        FakeTerminal loggedIn;
        QVERIFY(loggedIn.connectTo(folder().mainPort()));
        loggedIn.send("@OC(" + QByteArray::number(folder().driver(11).port) + ")[1111]@");
        QTRY_VERIFY(m_session->listenerOf(11).isListening());
        FakeTerminal idle;
        QVERIFY(idle.connectTo(folder().mainPort()));
        FakeTerminal unfinished;
        QVERIFY(unfinished.connectTo(folder().mainPort()));
        // An unfinished login counts as no request: the log below expects two "without request"
        // closes, for this connection and the idle one, and one "too long" close for the
        // connection that logged in.
        unfinished.send("@OC(");

        QVERIFY(idle.waitForClosedByService(5000));
        QVERIFY(unfinished.waitForClosedByService(5000));
        QVERIFY(loggedIn.waitForClosedByService(5000));
        QCOMPARE(m_session
                     ->linesContaining(
                         QStringLiteral("ЗАКРИТО ПІДКЛЮЧЕННЯ БЕЗ ЗАПИТУ > %1").arg(folder().mainPort()))
                     .size(),
                 2);
        QCOMPARE(
            m_session
                ->linesContaining(QStringLiteral("ЗАКРИТО ЗАДОВГЕ ПІДКЛЮЧЕННЯ > %1").arg(folder().mainPort()))
                .size(),
            1);
        // Closing the main-port connection does not undo the login it carried.
        QVERIFY(m_session->listenerOf(11).isListening()); // the login stands
    }

    // The disconnect handling that a repeated login runs inside itself is part of the login: when it
    // fails, the login ends there, and the operator sees the failure once.
    void failureOfANestedDisconnectEndsTheRequest() {
        QVERIFY(startService());
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 11));
        // The trigger raises the exception before any delete on the offer table, so the nested
        // disconnect fails when it tries to remove driver 11's offer row.
        folder().dispatcherExecute({QStringLiteral("CREATE EXCEPTION E_KEEP_OFFER 'offer row kept'")});
        folder().dispatcherExecute({QStringLiteral("CREATE TRIGGER KEEP_OFFER FOR REFLESH_DANI_VODIY_GPRS"),
                                    QStringLiteral("BEFORE DELETE AS BEGIN EXCEPTION E_KEEP_OFFER; END")});

        m_session->logIn(11);
        // The terminal is still closed, but the failure is reported to the operator exactly once,
        // with the exception text.
        QVERIFY(phone.waitForClosedByService());
        QTRY_COMPARE(m_session->op().errors.size(), 1);
        QVERIFY2(m_session->op().errors.first().contains(QStringLiteral("offer row kept")),
                 qPrintable(m_session->op().errors.first()));
        // A short wait, then the repeated-login log line must be absent, showing the login stopped
        // at the failed disconnect.
        QTest::qWait(200);
        QVERIFY(
            !m_session->logContains(QStringLiteral("закриття порта при повторному запиті вільності порта")));
    }

    void rebuildSizesTheSlotTableToTheRecords() {
        QVERIFY(startService());
        auto& connections = m_session->service().connections;
        const int records = connections.driverPortCount();
        // The slot table holds one entry more than there are driver records.
        QCOMPARE(connections.slotTable().size(), records + 1);
        // Distribution is stopped before the records change and started again afterwards. The
        // restart rebuilds the table from the remaining records: two fewer ports, and still one
        // extra entry.
        m_session->service().pressStartStop();
        QVERIFY(!m_session->service().control.isDistributing());
        // runAction runs the delete inside the service, while distribution is stopped.
        m_session->service().runAction([&] {
            m_session->service().data.settingsSql.execute(
                {QStringLiteral("DELETE FROM GPRS_SET_KLIENT WHERE GPRS_SET_KLIENT_POZ IN (16, 17)")});
        });
        m_session->service().pressStartStop();
        QVERIFY(m_session->service().control.isDistributing());
        QCOMPARE(connections.driverPortCount(), records - 2);
        QCOMPARE(connections.slotTable().size(), records - 1);
    }
};

// Runs the tests with a QCoreApplication and no GUI; the moc include supplies the meta-object code
// for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(ConnectionServiceTest)
#include "test_connection_service.moc"
