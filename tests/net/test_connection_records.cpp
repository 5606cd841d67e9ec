/*
 * Tests net::ConnectionRecords, the operator's work on the GPRS_SET_KLIENT table of callsign,
 * name, port, password and activity. Each test runs against a full service started anew, and
 * cleanup fails the test if the service told the operator of any error. table() and rowOf() read
 * the table through the service's own settings connection; changeTable() writes there and then
 * reopens the records so the grid reads the new rows. ScriptedOperator keeps the questions and
 * messages it was given. A queued false answer refuses one confirmation, and the tests then repeat
 * the call to see it go through. Ports, listeners and slots are checked on service().connections,
 * and cars and offers in the dispatcher database.
 */
#include "app/service.h"
#include "net/connection_records.h"
#include "net/listener.h"
#include "net/port_slot.h"
#include "support/driver_session.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace taxi;
using namespace taxi::test;

namespace {
// Inserted as driver 8 and put on car 18 in createdRecordServesItsDriverAtOnce.
const QString kNewDriver = QStringLiteral("Гнатюк Роман Ігорович");
} // namespace

// The operator's work on the connection records, against the whole service on real databases.
class ConnectionRecordsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DriverSession> m_session;

    [[nodiscard]] bool startService() {
        m_session = std::make_unique<DriverSession>();
        return m_session->start();
    }
    Service& service() { return m_session->service(); }
    net::ConnectionRecords& records() { return service().records; }
    ScriptedOperator& op() { return m_session->op(); }
    ServiceFolder& folder() { return m_session->folder(); }

    // The whole table as "callsign name port password activity", in callsign and name order.
    QStringList table() {
        QStringList rows;
        // The select runs through runAction on the service's settings connection, the same one its
        // own writes use.
        service().runAction([&] {
            const db::ResultSet all = service().data.settingsSql.select(
                {QStringLiteral("SELECT GPRS_SET_KLIENT_POZ, GPRS_SET_KLIENT_FIO, GPRS_SET_KLIENT_PORT, "
                                "GPRS_SET_KLIENT_PASS, GPRS_SET_KLIENT_ACTIVNIST FROM GPRS_SET_KLIENT "
                                "ORDER BY 1, 2")});
            for (const db::Row& row : all.rows()) {
                QStringList fields;
                for (int i = 0; i < row.size(); ++i)
                    fields.append(row.at(i).toText());
                // Fields are joined with spaces, and names hold spaces too, so rows are compared
                // whole and never split.
                rows.append(fields.join(QLatin1Char(' ')));
            }
        });
        return rows;
    }
    QString rowOf(int callsign) {
        // The pattern needs the space after the callsign, so 1 does not match 11 or 12.
        const QStringList rows = table().filter(QRegularExpression(QStringLiteral("^%1 ").arg(callsign)));
        // No match gives an empty string, and duplicates come back joined by '|', so a second
        // record of the callsign fails the comparison.
        return rows.size() == 1 ? rows.first() : rows.join(QLatin1Char('|'));
    }
    // The row a demo driver's record reads as, with his name taken from the folder; the caller
    // gives the password and activity.
    QString demoRow(int callsign, int port, const QString& password, const QString& activity) {
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(callsign)
            .arg(folder().driver(callsign).name)
            .arg(port)
            .arg(password, activity);
    }

    // Statements on the settings database in the service's own connection; the grid is read anew.
    void changeTable(const QStringList& lines, const db::SqlParams& params = {}) {
        service().runAction([&] { service().data.settingsSql.execute(lines, params); });
        service().data.reopenConnectionRecords();
    }
    // New records get password 1111 and the inactive mark, like the demo records.
    void insertRecord(int callsign, const QString& name, int port) {
        changeTable({QStringLiteral("INSERT INTO GPRS_SET_KLIENT (GPRS_SET_KLIENT_POZ, GPRS_SET_KLIENT_FIO, "
                                    "GPRS_SET_KLIENT_PORT, GPRS_SET_KLIENT_PASS, GPRS_SET_KLIENT_ACTIVNIST) "
                                    "VALUES (?, ?, ?, '1111', 'неактивний')")},
                    {callsign, name, port});
    }
    // Stays on the last row whose callsign matches; the check below fails the test if none did.
    void goToRecord(int callsign) {
        for (int row = 0; row < records().rowCount(); ++row) {
            if (records().grid().record(row).callsign == callsign)
                records().setCurrentRow(row);
        }
        QCOMPARE(records().currentRecord()->callsign, callsign);
    }
    // Reads only the first car row of the callsign.
    QString carModel(int callsign) {
        return folder()
            .dispatcherSelect({QStringLiteral("SELECT ZAD_AVTO_MARKA_AVTO FROM ZADIANI_AVTO WHERE "
                                              "ZAD_AVTO_POZIVNIY = ?")},
                              {callsign})
            .first()
            .at(0)
            .toText();
    }

private slots:
    // A fresh session per test, so records, listeners and operator logs always start from the demo
    // data.
    void init() { QVERIFY(startService()); }
    void cleanup() {
        // The check on m_session covers a session that never started, where op() is not reached.
        QVERIFY2(!m_session || op().errors.isEmpty(), qPrintable(op().errors.join(QLatin1Char('\n'))));
        m_session.reset();
    }

    // A port of 0 in the table stands for the main port + 1.
    void portLists_data() {
        // used holds the ports of the inserted records; free and proposed hold the expected ports,
        // with 0 standing for the main port + 1; selected is the expected preselected index.
        QTest::addColumn<QList<int>>("used");
        QTest::addColumn<QList<int>>("free");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("proposed");
        QTest::newRow("empty table") << QList<int>{} << QList<int>{0} << 0 << 0;
        // With 805, 801 and 802 taken, the gaps 803 and 804 are offered with none selected, and
        // the automatic port is 806, one past the highest.
        QTest::newRow("gaps") << QList<int>{805, 801, 802} << QList<int>{803, 804} << -1 << 806;
        QTest::newRow("no gap") << QList<int>{801, 802} << QList<int>{} << -1 << 803;
        // A single record at 801 offers 802 and selects it.
        QTest::newRow("one record") << QList<int>{801} << QList<int>{802} << 0 << 802;
    }
    void portLists() {
        QFETCH(QList<int>, used);
        QFETCH(QList<int>, free);
        QFETCH(int, selected);
        QFETCH(int, proposed);
        const auto port = [&](int p) {
            return p == 0 ? folder().mainPort() + 1 : p;
        };
        // The demo records go first; the new ones take callsigns from 20 up.
        changeTable({QStringLiteral("DELETE FROM GPRS_SET_KLIENT")});
        for (int i = 0; i < used.size(); ++i)
            insertRecord(20 + i, QStringLiteral("Водій %1").arg(i), used.at(i));

        const net::PortList offered = records().freePorts();
        QList<int> expected;
        for (const int p : std::as_const(free))
            expected.append(port(p));
        QCOMPARE(offered.ports, expected);
        QCOMPARE(offered.selected, selected);

        const net::PortList automatic = records().autoPort();
        // In every row the automatic port comes as a one-entry list that is already selected.
        QCOMPARE(automatic.ports, QList<int>{port(proposed)});
        QCOMPARE(automatic.selected, 0);
    }

    void callsignAndNameLists() {
        QCOMPARE(records().callsigns(),
                 (QStringList{QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13"),
                              QStringLiteral("14"), QStringLiteral("15"), QStringLiteral("16"),
                              QStringLiteral("17"), QStringLiteral("18")}));
        QCOMPARE(records().names(QStringLiteral("12")), QStringList{folder().driver(12).name});
        // An empty callsign lists no names, and neither does car 18, which has no driver.
        QCOMPARE(records().names(QString()), QStringList{});            // no callsign chosen yet
        QCOMPARE(records().names(QStringLiteral("18")), QStringList{}); // a car nobody drives
    }

    // The new record's port is served at once: its driver logs in and his terminal binds.
    void createdRecordServesItsDriverAtOnce() {
        // Driver 8 gets car 18, so the name list for callsign 18 offers him.
        folder().dispatcherExecute({QStringLiteral("INSERT INTO VODII VALUES (8, ?, '', '')")}, {kNewDriver});
        folder().dispatcherExecute(
            {QStringLiteral("UPDATE DANI_AVTO SET TABL_AVTO_NOM_VODIY = 8 WHERE TABL_AVTO_POZIVN = 18")});
        QCOMPARE(records().names(QStringLiteral("18")), QStringList{kNewDriver});
        const quint16 port = freePort();
        const QString portText = QString::number(port);
        const int driversBefore = service().connections.driverPortCount();

        QVERIFY(!records().create(QStringLiteral("18"), kNewDriver, QString(), portText));
        QVERIFY(op().questions.isEmpty()); // an empty input asks nothing
        op().answers = {false};
        // The refused confirmation writes nothing, even with a valid password and port.
        QVERIFY(!records().create(QStringLiteral("18"), kNewDriver, QStringLiteral("o'k"), portText));
        QCOMPARE(rowOf(18), QString());

        QVERIFY(records().create(QStringLiteral("18"), kNewDriver, QStringLiteral("o'k"), portText));
        // Both calls asked, the refused one and this one.
        QCOMPARE(
            op().questions,
            QStringList(2, QStringLiteral("Створити новий запис в таблиці налаштувань підключень водіїв ?")));
        QCOMPARE(rowOf(18), QStringLiteral("18 %1 %2 o'k неактивний").arg(kNewDriver, portText));
        // The new listener and slot sit at the index equal to the new count.
        const int k = service().connections.driverPortCount();
        QCOMPARE(k, driversBefore + 1);
        QCOMPARE(service().connections.slot(k).callsign, 18);
        QCOMPARE(service().connections.driverListener(k).port(), port);
        // The port is made, but it is not opened until the driver logs in.
        QVERIFY(!service().connections.driverListener(k).isListening());
        // The grid learns of it from the database's event.
        QTRY_COMPARE(records().rowCount(), 8);

        // The callsign and name decide: a second record of them is refused even on another port,
        // and no listener is added.
        QVERIFY(
            !records().create(QStringLiteral("18"), kNewDriver, QStringLiteral("2"), QStringLiteral("901")));
        QCOMPARE(op().informed, QStringList{QStringLiteral("Запис з вказаним позивним і ФІО вжк існує !!!")});
        QCOMPARE(service().connections.driverPortCount(), k);

        // Logging in on the main port with the record's port and password opens that listener;
        // then a terminal connects, the offer row appears and the activity turns to АКТИВНИЙ.
        sendLogin(folder().mainPort(), port, QStringLiteral("o'k"));
        QTRY_VERIFY(service().connections.driverListener(k).isListening());
        FakeTerminal phone;
        QVERIFY(phone.connectTo(port));
        QTRY_VERIFY(m_session->logContains(QStringLiteral("кіл. підк. = 1")));
        QTRY_COMPARE(folder().offerRows(18), 1);
        QTRY_COMPARE(rowOf(18), QStringLiteral("18 %1 %2 o'k АКТИВНИЙ").arg(kNewDriver, portText));
    }

    void editChangesPasswordAndPortOfTheCurrentRecord() {
        const int oldPort = folder().driver(13).port;
        const QString unchanged = demoRow(13, oldPort, QStringLiteral("1111"), QStringLiteral("неактивний"));
        goToRecord(13);
        // A typed port that no listener could open is refused before anything is asked or written.
        for (const QString& port : {QStringLiteral("9O1"), QStringLiteral("70000"), QStringLiteral("0")})
            records().edit(QStringLiteral("2222"), port);
        // "9O1" holds a letter O, 70000 is above 65535, the highest TCP port, and 0 opens nothing;
        // each gives the same message.
        QCOMPARE(op().informed, QStringList(3, net::ConnectionRecords::kPortNotNumber));
        QVERIFY(op().questions.isEmpty());
        op().answers = {false};
        // The refused confirmation leaves the row as it was.
        records().edit(QStringLiteral("2222"), QStringLiteral("901"));
        QCOMPARE(rowOf(13), unchanged);

        // The leading blank is ignored and 901 is stored; the password keeps its apostrophe as
        // typed.
        records().edit(QStringLiteral("2'2"), QStringLiteral(" 901"));
        // One question for the refused edit and one for this one.
        QCOMPARE(op().questions.size(), 2);
        QCOMPARE(rowOf(13), demoRow(13, 901, QStringLiteral("2'2"), QStringLiteral("неактивний")));
        // The port serves until the next start rebuilds the ports.
        QCOMPARE(m_session->listenerOf(13).port(), oldPort);
    }

    // One port, one record: a second record on a port would keep one of the two drivers from binding.
    void createOntoATakenPortIsRefused() {
        const int drivers = service().connections.driverPortCount();
        const int taken = folder().driver(12).port;

        QVERIFY(
            !records().create(QStringLiteral("18"), kNewDriver, QStringLiteral("1"), QString::number(taken)));
        // The refusal names 12's callsign and name; nothing is written and no listener is added.
        QCOMPARE(op().informed,
                 QStringList{QStringLiteral("Порт %1 вже має запис позивного [12] %2 - один порт "
                                            "може мати лише один запис !!!")
                                 .arg(taken)
                                 .arg(folder().driver(12).name)});
        QCOMPARE(rowOf(18), QString());
        QCOMPARE(service().connections.driverPortCount(), drivers);
    }

    void editOntoATakenPort_data() {
        QTest::addColumn<int>("sharing");    // a record of this callsign on 13's port since before; 0: none
        QTest::addColumn<int>("portOf");     // the port asked for is this callsign's
        QTest::addColumn<int>("refusedFor"); // the record named in the refusal; 0: the edit is made
        QTest::newRow("another driver's port") << 0 << 12 << 12;
        QTest::newRow("its own port") << 0 << 13 << 0;
        // Only moving onto a port is refused: a record that shares its port keeps its password editable.
        QTest::newRow("a port shared since before, kept") << 19 << 13 << 0;
        QTest::newRow("from a shared port to another's") << 19 << 14 << 14;
    }
    void editOntoATakenPort() {
        QFETCH(int, sharing);
        QFETCH(int, portOf);
        QFETCH(int, refusedFor);
        // Record 19 on 13's port makes that port shared before the edit.
        if (sharing != 0)
            insertRecord(sharing, QStringLiteral("Водій на чужому порту"), folder().driver(13).port);
        const int port = folder().driver(portOf).port;
        const QString before = rowOf(13);
        goToRecord(13);

        // Asks for the port of portOf while 13's record is current.
        records().edit(QStringLiteral("2222"), QString::number(port));

        if (refusedFor != 0) {
            // The refusal names the record that holds the port, 12 or 14 here.
            QCOMPARE(op().informed, QStringList{net::ConnectionRecords::portTakenMessage(
                                        port, refusedFor, folder().driver(refusedFor).name)});
            QCOMPARE(rowOf(13), before);
        } else {
            QVERIFY(op().informed.isEmpty());
            // An allowed edit changes the password and port and tells the operator nothing.
            QCOMPARE(rowOf(13), demoRow(13, port, QStringLiteral("2222"), QStringLiteral("неактивний")));
        }
    }

    void deleteRemovesTheCurrentRecordOnly() {
        const QStringList before = table();
        const int drivers = service().connections.driverPortCount();
        goToRecord(14);
        // The first delete is refused and leaves the table as it was; the second asks again and
        // goes through.
        op().answers = {false};
        records().deleteCurrent();
        QCOMPARE(table(), before);

        records().deleteCurrent();
        QCOMPARE(op().questions, QStringList(2, net::ConnectionRecords::kDeleteQuestion));
        QStringList expected = before;
        expected.removeAll(
            demoRow(14, folder().driver(14).port, QStringLiteral("1111"), QStringLiteral("неактивний")));
        // Only 14's row is gone.
        QCOMPARE(table(), expected);
        QCOMPARE(service().connections.driverPortCount(), drivers); // the ports stay until the next start
    }

    void cleanUpRemovesRecordsWhoseCarIsNotTheDrivers() {
        insertRecord(11, folder().driver(12).name, 901); // the callsign of another driver's car
        insertRecord(18, QStringLiteral("Ніхто"), 902);  // a car nobody drives
        insertRecord(19, folder().driver(11).name, 903); // no car of that callsign
        // Car 17 loses its driver, so its record no longer matches a driver's car either.
        folder().dispatcherExecute(
            {QStringLiteral("UPDATE DANI_AVTO SET TABL_AVTO_NOM_VODIY = 0 WHERE TABL_AVTO_POZIVN = 17")});

        records().cleanUp();

        // One question covers the whole clean-up.
        QCOMPARE(op().questions, QStringList{net::ConnectionRecords::kCleanUpQuestion});
        // Kept are the demo records 11 to 16; gone are 17, after its driver was taken off, and the
        // three records inserted above.
        QStringList kept;
        for (int callsign = 11; callsign <= 16; ++callsign)
            kept.append(demoRow(callsign, folder().driver(callsign).port, QStringLiteral("1111"),
                                QStringLiteral("неактивний")));
        QCOMPARE(table(), kept);
    }

    void forceOffDropsTheTerminalAndShutsItsPort() {
        FakeTerminal phone;
        QVERIFY(m_session->bind(phone, 15));
        const QString marked = carModel(15);
        // The car model of a bound terminal carries the {GPRS} mark.
        QVERIFY(marked.startsWith(QStringLiteral("{GPRS}")));
        goToRecord(15);

        records().forceOffCurrent();

        QCOMPARE(op().questions, QStringList{QStringLiteral("ПРИМУСОВО ЗНЯТИ З ЗВЯЗКУ ПОЗИВНОГО [15]")});
        QVERIFY(phone.waitForClosedByService());
        QVERIFY(
            m_session->logContains(QStringLiteral("ПОРТ ВІДКЛЮЧИВСЯ > %1").arg(folder().driver(15).port)));
        QVERIFY(!m_session->listenerOf(15).isListening());
        QCOMPARE(m_session->slotOf(15).driverName, QString());
        // mid(6) drops the six characters of "{GPRS}", so the model must come back unmarked.
        QCOMPARE(carModel(15), marked.mid(6));
        // The driver's offer rows are gone, and his record reads inactive again.
        QCOMPARE(folder().offerRows(15), 0);
        QCOMPARE(rowOf(15),
                 demoRow(15, folder().driver(15).port, QStringLiteral("1111"), QStringLiteral("неактивний")));
        FakeTerminal again;
        // With the port shut, a new terminal cannot connect.
        QVERIFY(!again.connectTo(folder().driver(15).port, 300)); // not until he logs in again
    }

    // Marks a lost terminal left behind are cleared on every record of the name, the port untouched.
    void forceOffOfADriverNotConnectedClearsHisMarks() {
        m_session->logIn(16);
        QTRY_VERIFY(m_session->listenerOf(16).isListening()); // logged in, his terminal not yet there
        const QString name = folder().driver(16).name;
        // A second record, 19, carries the same name on port 904.
        insertRecord(19, name, 904);
        // Every record is marked active, so the checks below can tell which ones are cleared.
        changeTable({QStringLiteral("UPDATE GPRS_SET_KLIENT SET GPRS_SET_KLIENT_ACTIVNIST = 'АКТИВНИЙ'")});
        folder().dispatcherExecute({QStringLiteral("UPDATE ZADIANI_AVTO SET ZAD_AVTO_MARKA_AVTO = "
                                                   "'{GPRS}Деу Ланос' WHERE ZAD_AVTO_POZIVNIY = 16")});
        goToRecord(16);

        // Nobody is connected, yet the listener is shut and the marks are cleared.
        records().forceOffCurrent();

        QVERIFY(!m_session->listenerOf(16).isListening());
        QCOMPARE(carModel(16), QStringLiteral("Деу Ланос"));
        // Record 19, of the same name, is made inactive too, and its port 904 is kept.
        QCOMPARE(rowOf(19), QStringLiteral("19 %1 904 1111 неактивний").arg(name));
        QCOMPARE(rowOf(16),
                 demoRow(16, folder().driver(16).port, QStringLiteral("1111"), QStringLiteral("неактивний")));
        // 11's record, under another name, stays active.
        QCOMPARE(rowOf(11),
                 demoRow(11, folder().driver(11).port, QStringLiteral("1111"), QStringLiteral("АКТИВНИЙ")));
    }

    void theGridKeepsItsRowAcrossReloads() {
        const net::RecordsGridModel& grid = records().grid();
        QStringList captions;
        for (int column = 0; column < grid.columnCount(); ++column)
            captions.append(grid.headerData(column, Qt::Horizontal).toString());
        QCOMPARE(captions, (QStringList{QStringLiteral("ПОЗИВНИЙ"), QStringLiteral("ФІО  ВОДІЯ"),
                                        QStringLiteral("КОД (ПОРТ)"), QStringLiteral("ПАРОЛЬ"),
                                        QStringLiteral("АКТИВНІСТЬ")}));
        // Column 2 is the port, and row 1 is callsign 12, since the rows go in callsign order.
        QCOMPARE(grid.data(grid.index(1, 2)).toString(), QString::number(folder().driver(12).port));
        QCOMPARE(records().currentRow(), 0); // the first opening stands on the first row

        records().setCurrentRow(5);
        // The remembered row is 6 for the zero-based current row 5.
        QCOMPARE(records().rememberedRow(), 6);
        QSignalSpy moves(&records(), &net::ConnectionRecords::currentRowChanged);
        // Reopening with the same rows moves the current row once, back onto row 5, callsign 16.
        service().data.reopenConnectionRecords();
        QCOMPARE(moves.size(), 1);
        QCOMPARE(records().currentRow(), 5);
        QCOMPARE(records().currentRecord()->callsign, 16);

        // Only 11 to 14 remain, so the current row drops to the last one, 3.
        changeTable({QStringLiteral("DELETE FROM GPRS_SET_KLIENT WHERE GPRS_SET_KLIENT_POZ > 14")});
        QCOMPARE(records().currentRow(), 3); // the last row
        QCOMPARE(records().currentRecord()->callsign, 14);

        changeTable({QStringLiteral("DELETE FROM GPRS_SET_KLIENT")});
        // An empty table leaves no current row; delete, clean-up, force-off and edit then ask
        // nothing.
        QCOMPARE(records().currentRow(), -1);
        records().deleteCurrent();
        records().cleanUp();
        records().forceOffCurrent();
        records().edit(QStringLiteral("1"), QStringLiteral("901"));
        QVERIFY(op().questions.isEmpty()); // nothing to work on
    }
};

QTEST_GUILESS_MAIN(ConnectionRecordsTest)
#include "test_connection_records.moc"
