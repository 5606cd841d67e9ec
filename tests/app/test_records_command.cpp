/*
 * Runs the records subcommand of the program as a separate process against a freshly made service
 * folder and checks both what it prints and what it leaves in the settings database. Each test
 * gets a new temporary folder and service folder from init() and drops them in cleanup(), so no
 * test sees another's changes. records() starts the program and collects its exit status and
 * streams into an Outcome. storedRecords() and changeRecords() open their own connection to the
 * settings database file to read or seed the table, independent of the program. Refusals are
 * checked by comparing the table before and after a run.
 */
#include "core/data_module.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "support/program.h"
#include "support/service_fixture.h"
#include "support/working_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace taxi;
using namespace taxi::test;

namespace {

// Absolute path of the program under test; every run, including the running service in
// refusedWhileTheServiceRuns, starts this same file.
const QString kProgram = QStringLiteral("/src/app/taxi-gprs");
const QString kDriver11 = QStringLiteral("Коваленко Петро Іванович");
// Expected refusal texts, matched with contains() against stderr, so each need only be a part of
// what the program writes.
const QString kDuplicateRecord = QStringLiteral("Запис з вказаним позивним і ФІО вжк існує !!!");
const QString kPortNotNumber = QStringLiteral("Порт водія має бути числом від 1 до 65535 !!!");
const QString kStopItFirst = QStringLiteral("stop it first");

// Result of one run as records() fills it.
struct Outcome {
    // Stays -1 when the program fails to start or does not exit within the timeout, so any status
    // check after such a run fails.
    int status = -1;
    QString output;
    QString errors;
    // Combined record of the run, passed to QVERIFY2 so a failing check shows what the program
    // said.
    QByteArray transcript;
};

} // namespace

// `taxi-gprs records …` as an administrator types it on a server without a display: the real program on a
// working folder with the demo dispatcher database on the local server and TAXI_GPRS.FDB with the demo
// drivers' records; what it leaves in the databases is read back by another connection.
class RecordsCommandTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServiceFolder> m_folder;
    std::unique_ptr<QTemporaryDir> m_tempFolder;

    // The empty default temporary folder means m_tempFolder; refusedWhileTheServiceRuns depends on
    // that to share the folder with a running service.
    Outcome records(const QStringList& arguments, const QString& tempFolder = QString()) {
        Program program(kProgram, tempFolder.isEmpty() ? m_tempFolder->path() : tempFolder);
        Outcome outcome;
        // The command line is "records", then the test's arguments, then --workdir and the service
        // folder, so records({"list"}) runs "records list --workdir <folder>".
        if (!program.start(QStringList{QStringLiteral("records")} + arguments +
                           QStringList{QStringLiteral("--workdir"), m_folder->path()}) ||
            !program.waitForExit(30000))
            return outcome;
        // Reached only after a normal exit within 30 seconds; the early return above leaves the
        // default Outcome.
        return {program.exitCode(), program.output(), program.errors(), program.transcript()};
    }

    // Every record as "callsign name port password activity", in callsign order.
    QStringList storedRecords() {
        // Held for the whole method, so it is still in place when the attachment below is made and
        // detached.
        const WorkingFolder inFolder(m_folder->path());
        db::Attachment file;
        file.attach(DataModule::kSettingsDatabaseFile, m_folder->credentials());
        QStringList lines;
        {
            // Scoped so the transaction ends before file.detach() runs.
            db::Transaction transaction(file);
            // Sorting by callsign, then name, makes the list order fixed, so tests can compare
            // whole lists and pick rows by index.
            const db::ResultSet rows =
                db::Query(transaction)
                    .select({QStringLiteral(
                        "SELECT GPRS_SET_KLIENT_POZ, GPRS_SET_KLIENT_FIO, GPRS_SET_KLIENT_PORT, "
                        "GPRS_SET_KLIENT_PASS, GPRS_SET_KLIENT_ACTIVNIST FROM GPRS_SET_KLIENT "
                        "ORDER BY GPRS_SET_KLIENT_POZ, GPRS_SET_KLIENT_FIO")});
            for (const db::Row& row : rows.rows()) {
                // Fields are joined by single spaces and names contain spaces, so the lines are
                // only meant for whole-line comparison, never for splitting back.
                lines.append(QStringLiteral("%1 %2 %3 %4 %5")
                                 .arg(row.at(0).toText(), row.at(1).toText(), row.at(2).toText(),
                                      row.at(3).toText(), row.at(4).toText()));
            }
        }
        file.detach();
        return lines;
    }

    // Runs one statement on the settings database through a connection of its own, to seed records
    // the program will then find.
    void changeRecords(const QString& statement) {
        const WorkingFolder inFolder(m_folder->path());
        db::Attachment file;
        file.attach(DataModule::kSettingsDatabaseFile, m_folder->credentials());
        {
            db::Transaction transaction(file);
            db::Query(transaction).execute({statement});
            // Committed inside the scope, before the file is detached, so the change is in the
            // database before the next run opens it.
            transaction.commitIfActive();
        }
        file.detach();
    }

    // Same layout as a line from storedRecords(), built from the demo driver of that callsign.
    QString demoRecord(int callsign, int port, const QString& password, const QString& activity) const {
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(callsign)
            .arg(m_folder->driver(callsign).name)
            .arg(port)
            .arg(password, activity);
    }

    // Largest port among the demo drivers, 0 if there are none; the add test expects the program's
    // automatic choice to be this plus one.
    int highestPort() const {
        int highest = 0;
        for (const DemoDriver& driver : m_folder->drivers())
            highest = std::max(highest, int(driver.port));
        return highest;
    }

private slots:
    // Runs before every test function and every data row, so each starts from the demo databases.
    void init() {
        m_tempFolder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tempFolder->isValid());
        m_folder = std::make_unique<ServiceFolder>();
        // Settings are written before the settings database is created; both are set up before any
        // test runs the program.
        m_folder->writeSettings();
        m_folder->createSettingsDatabase();
        // Callsign 18's car is given to driver 11 too, who has no record on it yet.
        m_folder->dispatcherExecute(
            {QStringLiteral("UPDATE DANI_AVTO SET TABL_AVTO_NOM_VODIY = 1 WHERE TABL_AVTO_POZIVN = 18")});
    }

    // The service folder is dropped before the temporary folder.
    void cleanup() {
        m_folder.reset();
        m_tempFolder.reset();
    }

    // Output is a header line and then one tab-separated line per record; the line count is 1 plus
    // the number of demo drivers.
    void listShowsTheGridsColumnsAndEveryRecord() {
        const Outcome listed = records({QStringLiteral("list")});
        QVERIFY2(listed.status == 0, listed.transcript);
        // SkipEmptyParts drops the empty piece after the final newline, so it is not counted as a
        // line.
        const QStringList lines = listed.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + m_folder->drivers().size());
        QCOMPARE(lines.first(), QStringLiteral("ПОЗИВНИЙ\tФІО  ВОДІЯ\tКОД (ПОРТ)\tПАРОЛЬ\tАКТИВНІСТЬ"));
        QCOMPARE(
            lines.at(1),
            QStringLiteral("11\t%1\t%2\t1111\tнеактивний").arg(kDriver11).arg(m_folder->driver(11).port));
    }

    void addMakesTheRecordThePageMakes_data() {
        QTest::addColumn<QStringList>("portArguments");
        // The 0 row expects highestPort() + 1; the other row gives --port and expects it back
        // unchanged.
        QTest::addColumn<int>("expectedPort"); // 0: the one after the highest in use, as "Auto ..." proposes
        QTest::newRow("the port Auto proposes") << QStringList() << 0;
        QTest::newRow("a port of his own")
            << QStringList{QStringLiteral("--port"), QStringLiteral("40123")} << 40123;
    }

    void addMakesTheRecordThePageMakes() {
        QFETCH(QStringList, portArguments);
        QFETCH(int, expectedPort);
        // In the Auto row, if the highest demo port were 40012, the new record would be expected
        // on 40013.
        const int port = expectedPort != 0 ? expectedPort : highestPort() + 1;
        const QStringList before = storedRecords();

        // Callsign 18 works for this name only because init() gave callsign 18's car to driver
        // number 1.
        const Outcome added = records(QStringList{QStringLiteral("add"), QStringLiteral("--callsign"),
                                                  QStringLiteral("18"), QStringLiteral("--name"), kDriver11,
                                                  QStringLiteral("--password"), QStringLiteral("2222")} +
                                      portArguments);

        QVERIFY2(added.status == 0, added.transcript);
        QVERIFY2(
            added.output.contains(QStringLiteral("18\t%1\t%2\t2222\tнеактивний").arg(kDriver11).arg(port)),
            added.transcript);
        // Appending at the end holds only while no stored record sorts after callsign 18 with this
        // name, because storedRecords() is ordered.
        QStringList expected = before;
        expected.append(QStringLiteral("18 %1 %2 2222 неактивний").arg(kDriver11).arg(port));
        QCOMPARE(storedRecords(), expected);
    }

    void editChangesWhatIsGivenOnly_data() {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("password");
        // A 0 here means the expected port is driver 12's demo port, as when only the password
        // changes.
        QTest::addColumn<int>("port"); // 0: his port as it was
        QTest::newRow("password") << QStringList{QStringLiteral("--password"), QStringLiteral("9876")}
                                  << QStringLiteral("9876") << 0;
        QTest::newRow("port") << QStringList{QStringLiteral("--port"), QStringLiteral("40555")}
                              << QStringLiteral("1111") << 40555;
        QTest::newRow("both") << QStringList{QStringLiteral("--port"), QStringLiteral("40556"),
                                             QStringLiteral("--password"), QStringLiteral("5")}
                              << QStringLiteral("5") << 40556;
    }

    void editChangesWhatIsGivenOnly() {
        QFETCH(QStringList, changes);
        QFETCH(QString, password);
        QFETCH(int, port);
        // Rows that leave the port alone expect driver 12's demo port to be still in place.
        const int newPort = port != 0 ? port : m_folder->driver(12).port;

        const Outcome edited =
            records(QStringList{QStringLiteral("edit"), QStringLiteral("--callsign"), QStringLiteral("12")} +
                    changes);

        QVERIFY2(edited.status == 0, edited.transcript);
        const QStringList stored = storedRecords();
        // Index 1 is callsign 12 and index 0 is callsign 11 by the callsign order of
        // storedRecords(); the second check shows that editing 12 left 11 untouched.
        QCOMPARE(stored.at(1), demoRecord(12, newPort, password, QStringLiteral("неактивний")));
        QCOMPARE(stored.at(0), demoRecord(11, m_folder->driver(11).port, QStringLiteral("1111"),
                                          QStringLiteral("неактивний")));
    }

    // Each refusal says why, ends with status 1 and leaves every record as it was.
    void refusalsChangeNothing_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString name = kDriver11;
        // Builds an add command with password "1" and any extra options appended, so each row
        // differs only in what it tests.
        const auto add = [&](const QString& callsign, const QString& driver, const QStringList& more = {}) {
            return QStringList{QStringLiteral("add"),
                               QStringLiteral("--callsign"),
                               callsign,
                               QStringLiteral("--name"),
                               driver,
                               QStringLiteral("--password"),
                               QStringLiteral("1")} +
                   more;
        };
        const auto edit = [](const QString& callsign, const QStringList& more) {
            return QStringList{QStringLiteral("edit"), QStringLiteral("--callsign"), callsign} + more;
        };
        QTest::newRow("the same callsign and name") << add(QStringLiteral("11"), name) << kDuplicateRecord;
        // 0 and 65536 lie just outside the accepted range 1 to 65535 given in kPortNotNumber; the
        // next row uses the letter o inside the digits.
        QTest::newRow("port 0") << add(QStringLiteral("18"), name,
                                       {QStringLiteral("--port"), QStringLiteral("0")})
                                << kPortNotNumber;
        QTest::newRow("port 65536") << add(QStringLiteral("18"), name,
                                           {QStringLiteral("--port"), QStringLiteral("65536")})
                                    << kPortNotNumber;
        QTest::newRow("a port that is no number")
            << add(QStringLiteral("18"), name, {QStringLiteral("--port"), QStringLiteral("30o11")})
            << kPortNotNumber;
        // Callsign 12's car is not given to driver 11, so adding his name on 12 is refused.
        QTest::newRow("a name that drives no car of the callsign")
            << add(QStringLiteral("12"), name) << QStringLiteral("drives no car of callsign 12");
        QTest::newRow("a callsign with no car")
            << add(QStringLiteral("99"), name) << QStringLiteral("callsign 99 is no car");
        QTest::newRow("no password") << QStringList{QStringLiteral("add"), QStringLiteral("--callsign"),
                                                    QStringLiteral("18"), QStringLiteral("--name"), name}
                                     << QStringLiteral("add wants --callsign, --name and --password");
        QTest::newRow("an edit to a port that is no number")
            << edit(QStringLiteral("12"), {QStringLiteral("--port"), QStringLiteral("abc")})
            << kPortNotNumber;
        // An empty --password value is a refusal of its own, not a skipped option.
        QTest::newRow("an edit to an empty password")
            << edit(QStringLiteral("12"), {QStringLiteral("--password"), QString()})
            << QStringLiteral("an empty password or port changes nothing");
        QTest::newRow("an edit that changes nothing")
            << edit(QStringLiteral("12"), {}) << QStringLiteral("edit wants --password or --port");
        // Callsign 18 has a car for driver 11 since init() but no record yet, so an edit has
        // nothing to change.
        QTest::newRow("an edit of a callsign without a record")
            << edit(QStringLiteral("18"), {QStringLiteral("--password"), QStringLiteral("2")})
            << QStringLiteral("no record of callsign 18");
        QTest::newRow("a delete of a name the callsign's record does not have")
            << QStringList{QStringLiteral("delete"), QStringLiteral("--callsign"), QStringLiteral("12"),
                           QStringLiteral("--name"), name}
            << QStringLiteral("no record of callsign 12 and name ") + name;
        QTest::newRow("an unknown command")
            << QStringList{QStringLiteral("remove")} << QStringLiteral("no command remove");
    }

    void refusalsChangeNothing() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const QStringList before = storedRecords();

        const Outcome refused = records(arguments);

        // Every row must end with status 1, name its reason on stderr and leave the stored list
        // identical, order included.
        QVERIFY2(refused.status == 1, refused.transcript);
        QVERIFY2(refused.errors.contains(message), refused.transcript);
        QCOMPARE(storedRecords(), before);
    }

    // With two records on one callsign the name says which; delete takes that one only.
    void deleteRemovesTheNamedRecordOnly() {
        // A second record on callsign 12 under another name makes a delete without --name
        // ambiguous.
        changeRecords(QStringLiteral(
            "INSERT INTO GPRS_SET_KLIENT VALUES (12, 'Інший Водій', 40999, 'неактивний', '7')"));
        const QStringList before = storedRecords();

        const Outcome ambiguous =
            records({QStringLiteral("delete"), QStringLiteral("--callsign"), QStringLiteral("12")});
        // Without a name the delete is refused with the record count, and nothing is removed.
        QVERIFY2(ambiguous.status == 1, ambiguous.transcript);
        QVERIFY2(ambiguous.errors.contains(QStringLiteral("callsign 12 has 2 records")),
                 ambiguous.transcript);
        QCOMPARE(storedRecords(), before);

        const Outcome deleted =
            records({QStringLiteral("delete"), QStringLiteral("--callsign"), QStringLiteral("12"),
                     QStringLiteral("--name"), m_folder->driver(12).name});
        QVERIFY2(deleted.status == 0, deleted.transcript);
        QStringList expected = before;
        // removeOne drops only the demo driver's line, so the inserted record must still be listed
        // afterwards.
        expected.removeOne(
            demoRecord(12, m_folder->driver(12).port, QStringLiteral("1111"), QStringLiteral("неактивний")));
        QCOMPARE(storedRecords(), expected);
    }

    // A run that ended without its clean-up left his record active and his car marked.
    void forceOffClearsHisActivityAndHisCarsMark() {
        // Every record is set active first, so the check of callsign 11 at the end shows that only
        // the named callsign changed.
        changeRecords(QStringLiteral("UPDATE GPRS_SET_KLIENT SET GPRS_SET_KLIENT_ACTIVNIST = 'АКТИВНИЙ'"));
        m_folder->dispatcherExecute(
            {QStringLiteral(
                "INSERT INTO ZADIANI_AVTO (ZAD_AVTO_POZIVNIY, ZAD_AVTO_FIO_VODIY, ZAD_AVTO_MARKA_AVTO) "
                "VALUES (12, ?, '{GPRS}Шкода Октавія')")},
            {m_folder->driver(12).name});
        // The inserted row carries the {GPRS} mark in its car brand; markedCars() counts one
        // before the run.
        QCOMPARE(m_folder->markedCars(), 1);

        const Outcome forced =
            records({QStringLiteral("force-off"), QStringLiteral("--callsign"), QStringLiteral("12")});

        QVERIFY2(forced.status == 0, forced.transcript);
        // The confirmation is read from stderr, not from the normal output.
        QVERIFY2(forced.errors.contains(QStringLiteral("ПРИМУСОВО ЗНЯТИ З ЗВЯЗКУ ПОЗИВНОГО [12] -> Yes")),
                 forced.transcript);
        QCOMPARE(m_folder->markedCars(), 0);
        // After the run no marked car is left, yet a row with the bare brand exists: the mark is
        // stripped and the row is kept.
        QCOMPARE(m_folder->dispatcherNumber(QStringLiteral("SELECT COUNT(*) FROM ZADIANI_AVTO WHERE "
                                                           "ZAD_AVTO_MARKA_AVTO = 'Шкода Октавія'")),
                 1);
        const QMap<int, QString> activities = m_folder->recordActivities();
        QCOMPARE(activities.value(12), QStringLiteral("неактивний"));
        // Callsign 11 stays active, so force-off touches only the callsign it is given.
        QCOMPARE(activities.value(11), QStringLiteral("АКТИВНИЙ"));
    }

    // The dispatchers took callsign 12's car from its driver: his record goes, every other stays.
    void cleanUpRemovesRecordsWhoseCarHasAnotherDriver() {
        // Driver number 0 on callsign 12's car means its demo driver no longer drives it.
        m_folder->dispatcherExecute(
            {QStringLiteral("UPDATE DANI_AVTO SET TABL_AVTO_NOM_VODIY = 0 WHERE TABL_AVTO_POZIVN = 12")});
        // The expected list is taken before the run, from the table as it still is.
        QStringList expected = storedRecords();
        expected.removeOne(
            demoRecord(12, m_folder->driver(12).port, QStringLiteral("1111"), QStringLiteral("неактивний")));

        const Outcome cleaned = records({QStringLiteral("clean-up")});

        QVERIFY2(cleaned.status == 0, cleaned.transcript);
        QCOMPARE(storedRecords(), expected);
    }

    // While the service runs, TAXI_GPRS.FDB is its alone: the command says to stop it and changes nothing.
    // Run by hand, the service holds the single-instance lock; under systemd its temporary folder is its
    // own, and the database file is what tells.
    void refusedWhileTheServiceRuns_data() {
        QTest::addColumn<bool>("sameTemporaryFolder");
        QTest::newRow("started by hand") << true;
        QTest::newRow("in a temporary folder of its own") << false;
    }

    void refusedWhileTheServiceRuns() {
        QFETCH(bool, sameTemporaryFolder);
        const QStringList before = storedRecords();
        // Declared before the service, so this folder is destroyed only after the service object
        // is.
        QTemporaryDir serviceTemp;
        Program service(kProgram, sameTemporaryFolder ? m_tempFolder->path() : serviceTemp.path());
        QVERIFY(service.start({QStringLiteral("--headless"), QStringLiteral("--start"),
                               QStringLiteral("--workdir"), m_folder->path()}));
        // The line naming the main port is taken as the sign the service is up and holding the
        // database before any records command runs.
        QVERIFY2(service.waitForOutputLine(
                     QStringLiteral("ДО СПИСКА ДОДАНИЙ ПОРТ > %1").arg(m_folder->mainPort())),
                 service.transcript());

        // Even list, which only reads, must be refused while the service runs.
        for (const QString& command : {QStringLiteral("list"), QStringLiteral("delete")}) {
            const Outcome refused = records({command, QStringLiteral("--callsign"), QStringLiteral("11")});
            QVERIFY2(refused.status == 1, refused.transcript);
            QVERIFY2(refused.errors.contains(kStopItFirst), refused.transcript);
        }

        // SIGTERM has to end the service with status 0, and the records must be as they were
        // before it started.
        service.signal(SIGTERM);
        QVERIFY(service.waitForExit(15000));
        QCOMPARE(service.exitCode(), 0);
        QCOMPARE(storedRecords(), before);
        // Once the service has exited, list works again.
        QCOMPARE(records({QStringLiteral("list")}).status, 0); // the service's end lets go of the file
    }

    // What the package runs at install: the file made as the first start makes it, once.
    void initMakesTheDatabaseOnce() {
        // Removing the database file makes every command but init fail, as the next run checks.
        QVERIFY(QFile::remove(QDir(m_folder->path()).filePath(DataModule::kSettingsDatabaseFile)));
        const Outcome missing = records({QStringLiteral("list")});
        QVERIFY2(missing.status == 1, missing.transcript);
        QVERIFY2(missing.errors.contains(QStringLiteral("has no TAXI_GPRS.FDB")), missing.transcript);

        const Outcome made = records({QStringLiteral("init")});
        QVERIFY2(made.status == 0, made.transcript);
        // A successful init reports on stderr and leaves an empty table.
        QVERIFY2(made.errors.contains(QStringLiteral("TAXI_GPRS.FDB успішно створена")), made.transcript);
        QCOMPARE(storedRecords(), QStringList());

        const Outcome again = records({QStringLiteral("init")});
        QVERIFY2(again.status == 0, again.transcript);
        // A second init still ends with status 0, says the file already exists, and writes to
        // stdout.
        QVERIFY2(again.output.contains(QStringLiteral("TAXI_GPRS.FDB already")), again.transcript);

        const Outcome added =
            records({QStringLiteral("add"), QStringLiteral("--callsign"), QStringLiteral("11"),
                     QStringLiteral("--name"), kDriver11, QStringLiteral("--password"), QStringLiteral("3")});
        QVERIFY2(added.status == 0, added.transcript);
        // An empty table: "Auto ..." proposes the port after the main port.
        QCOMPARE(storedRecords(),
                 QStringList{
                     QStringLiteral("11 %1 %2 3 неактивний").arg(kDriver11).arg(m_folder->mainPort() + 1)});
    }
};

// Test entry point with a non-graphical application object, so the test runs on a machine without
// a display.
QTEST_GUILESS_MAIN(RecordsCommandTest)
#include "test_records_command.moc"
