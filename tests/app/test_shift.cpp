// One shift of the real program, told as a story: the headless service distributing over the demo city on
// the local database server, logged in as the least-privileged user an administrator gives it, three
// drivers' terminals on real TCP connections, a dispatcher giving orders from another connection. Every reply
// is compared byte for byte (the clock's own texts by their form), and the dispatcher database's rows are
// read after every step.

#include "core/db/result_set.h"
#include "core/text_codec.h"
#include "support/driver_session.h"
#include "support/program.h"
#include "support/service_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdlib>

using namespace taxi::test;

namespace {

// A driver's phone in the story, and how much of what it received the story has checked already.
struct Phone {
    // The driver's callsign; it selects the driver's port and name from the folder and keys every
    // dispatcher query below.
    int callsign;
    FakeTerminal terminal;
    // Bytes of the terminal's received stream already compared; expect() slices from here, and it
    // is set back to zero before each new connection, as logInAndBind and the reconnect step do.
    qsizetype checked = 0;
};

// Plain concatenation with the value inserted as is, so callers pass values already encoded; the
// tag goes through toLatin1, so it must be Latin-1 text. Example: element("Kil", "5") gives
// "<Kil>5</Kil>".
QByteArray element(const QString& tag, const QByteArray& value) {
    return "<" + tag.toLatin1() + ">" + value + "</" + tag.toLatin1() + ">";
}

// Appends the number to the tag, giving the protocol's numbered fields: numbered("#", 2, "x")
// yields "<#2>x</#2>".
QByteArray numbered(const QString& prefix, int n, const QByteArray& value) {
    return element(prefix + QString::number(n), value);
}

// Notices the service sends without a request; like every message in this story they end with '@'.
const QByteArray kOfferChanged = "<Action>RefleshDataZam</Action>@";
const QByteArray kQueueChanged = "<Action>UpdateParking</Action>@";
const QByteArray kFlowChanged = "<Action>UpdatePoticZam</Action>@";
const QByteArray kNewMessage = "<Action>InsertPersonalMsg</Action>@";

// The slot's own clock (the moment of binding or of the last delivery without an order) stands in a
// snapshot as the operator's date-time form; the story checks its form and that it is of this shift.
const QByteArray kSlotClock = "<clock>";

// Only the first DateZam is examined. It is rewritten only when it parses in the shown form and
// lies within 600 seconds of now in either direction; otherwise the reply comes back unchanged and
// the comparison fails on the raw text. Example: a time ten minutes and one second old stays as it
// is.
QByteArray withSlotClock(const QByteArray& reply) {
    // Static, so the pattern is built once for all calls.
    static const QRegularExpression dateZam(QStringLiteral("<DateZam>([^<]*)</DateZam>"));
    const QRegularExpressionMatch match = dateZam.match(QString::fromLatin1(reply));
    if (!match.hasMatch())
        return reply;
    // A single "h" means hours below ten come without a leading zero, e.g. "07.03.2024 9:05:07"
    // parses but "09:05:07" does not.
    const QDateTime moment = QDateTime::fromString(match.captured(1), QStringLiteral("dd.MM.yyyy h:mm:ss"));
    // std::abs covers a service clock slightly ahead of the test's as well as behind it.
    if (!moment.isValid() || std::abs(moment.secsTo(QDateTime::currentDateTime())) > 600)
        return reply;
    // Latin-1 maps each byte to one character, so the capture's offsets are byte offsets and the
    // rest of the reply comes back byte for byte.
    return QString::fromLatin1(reply)
        .replace(match.capturedStart(1), match.capturedLength(1), QString::fromLatin1(kSlotClock))
        .toLatin1();
}

} // namespace

// The test functions run in declaration order against one service process, one folder and three
// phones, so each step starts from the rows, queue numbers and journal entries the earlier steps
// left; a step run alone will not meet its expectations.
class ShiftTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp;
    // Made in initTestCase and released in cleanupTestCase only after the service.
    std::unique_ptr<ServiceFolder> m_folder;
    // Started by theShiftOpens and stopped with a signal by theShiftEndsCleanly.
    std::unique_ptr<Program> m_service;
    // Callsigns 11 to 13; theShiftEndsCleanly expects exactly the callsigns up to 13 to be active
    // at the end.
    Phone m_kovalenko{11, {}};
    Phone m_shevchuk{12, {}};
    Phone m_bondarenko{13, {}};

    // --- terminals ---

    void logInAndBind(Phone& phone) {
        // The login goes to the main port and names the driver's own port; the terminal then
        // connects to that port.
        sendLogin(m_folder->mainPort(), m_folder->driver(phone.callsign).port, QStringLiteral("1111"));
        // A new connection starts a new stream, so nothing of it has been checked yet.
        phone.checked = 0;
        // On failure the service's transcript is the failure message.
        QVERIFY2(phone.terminal.connectTo(m_folder->driver(phone.callsign).port, 20000),
                 m_service->transcript());
        // The driver's offer row appearing is taken as the sign that the service has bound the
        // terminal.
        QTRY_COMPARE_WITH_TIMEOUT(m_folder->offerRows(phone.callsign), 1, 20000);
    }

    // What arrived on the phone since the last check: exactly the bytes expected, nothing more.
    void expect(Phone& phone, const QByteArray& bytes) {
        if (QTest::currentTestFailed())
            return; // the story has gone wrong already: its first failure is the one to read
        // The count is measured from the already-checked part, so at least that many bytes must be
        // in before anything is read.
        const qsizetype wanted = phone.checked + bytes.size();
        QTRY_VERIFY_WITH_TIMEOUT(phone.terminal.received().size() >= wanted, 15000);
        // Everything after the checked part is taken, not just the expected length, so any surplus
        // makes the comparison fail.
        const QByteArray got = phone.terminal.receivedAfterQuiet(150).mid(phone.checked);
        // The mark advances by what actually came, so a mismatch leaves no stale bytes for the
        // next expect.
        phone.checked += got.size();
        // The clock is rewritten only when the expected bytes ask for it; elsewhere a DateZam must
        // match exactly.
        QCOMPARE(bytes.contains(kSlotClock) ? withSlotClock(got) : got, bytes);
    }

    // Send and check in one step, for requests whose whole answer is known.
    void ask(Phone& phone, const QByteArray& request, const QByteArray& reply) {
        phone.terminal.send(request);
        expect(phone, reply);
    }

    // A request without a reply: the service has handled it once an outdated terminal's "@PZ3@" sent after
    // it is answered, and nothing else came meanwhile.
    void tell(Phone& phone, const QByteArray& request) {
        // Static, so the encoded notice is built once; it is the exact answer the service gives to
        // "@PZ3@".
        static const QByteArray updateNotice =
            "<DataClient><NumZam>-1</NumZam>" +
            element(QStringLiteral("DataStoyanka"),
                    encoded(QStringLiteral(
                        "УВАГА. ПОТРІБНО ОНОВИТИ ВЕРСІЮ ПРОГРАМИ. ОНОВИТИ Є МОЖЛИВІСТЬ ЧЕРЕЗ КНОПКУ "
                        "<Оновити версію> В ОПЦІЯХ ПРОГРАМИ (в тому меню де є видалити програму) "
                        "АБО ЗАКАЧАВШИ ПОНОВОМУ З САЙТА."))) +
            "</DataClient>@";
        // Request and probe go in one write; since the notice must be all that arrives, any reply
        // to the request itself fails the check.
        ask(phone, request + "@PZ3@", updateNotice);
    }

    // --- the dispatcher database ---

    // The driver's rows on the air: "stand queue busy order" and the terminal's mark, in stand order.
    QStringList onAir(int callsign) {
        QStringList rows;
        for (const taxi::db::Row& row :
             m_folder
                 ->dispatcherSelect(
                     {QStringLiteral("SELECT ZAD_AVTO_VULICA, ZAD_AVTO_CHAS_ZAMOVL, ZAD_AVTO_ZADIANIST, "
                                     "ZAD_AVTO_NOMER_ZAMOVL, ZAD_AVTO_MARKA_AVTO FROM ZADIANI_AVTO "
                                     "WHERE ZAD_AVTO_POZIVNIY = ? ORDER BY ZAD_AVTO_VULICA")},
                     {callsign})
                 .rows()) {
            // The mark column is reduced to "{GPRS}" when it starts with it and to "-" otherwise,
            // so the rest of the mark never matters. Example row: "Вокзал 0001 0 0 {GPRS}".
            rows.append(
                QStringList{row.at(0).toText(), row.at(1).toText(), row.at(2).toText(), row.at(3).toText(),
                            row.at(4).toText().startsWith(QStringLiteral("{GPRS}")) ? QStringLiteral("{GPRS}")
                                                                                    : QStringLiteral("-")}
                    .join(QLatin1Char(' ')));
        }
        return rows;
    }

    // The driver's offer row: "mark order timed" ("-" for none), or empty without a row.
    QString offer(int callsign) {
        // Only the first row is used; the time column shows only whether a time is set, so "- 12
        // timed" means no mark, order 12, a time present.
        const taxi::db::ResultSet rows = m_folder->dispatcherSelect(
            {QStringLiteral("SELECT REFLESH_VODIY_ZAMOV, REFLESH_VODIY_NZ, REFLESH_VODIY_DATETIME FROM "
                            "REFLESH_DANI_VODIY_GPRS WHERE REFLESH_VODIY_POZ = ?")},
            {callsign});
        // Steps after a disconnect compare against this empty string to see the row removed.
        if (rows.rows().isEmpty())
            return {};
        const taxi::db::Row& row = rows.rows().first();
        return QStringLiteral("%1 %2 %3")
            .arg(row.at(0).isNull() ? QStringLiteral("-") : row.at(0).toText(), row.at(1).toText(),
                 row.at(2).isNull() ? QStringLiteral("-") : QStringLiteral("timed"));
    }

    // An order as "status callsign": the callsign "-" when nobody has it.
    QString orderState(int number) {
        // first() presumes the order exists. Example: "0 11" is status 0 held by callsign 11;
        // after completion the story expects "1 11".
        const taxi::db::Row row =
            m_folder
                ->dispatcherSelect({QStringLiteral("SELECT ZAMOVL_STATUS_ZAMOVL, ZAMOVL_POZIVNIY "
                                                   "FROM ZAMOVLENNIA WHERE ZAMOVL_NUMBER = ?")},
                                   {number})
                .first();
        return row.at(0).toText() + QLatin1Char(' ') +
               (row.at(1).isNull() ? QStringLiteral("-") : row.at(1).toText());
    }

    // Each step finds its order by its start point in the demo data instead of by a fixed number.
    int orderAt(const QString& startPoint) {
        return m_folder->dispatcherNumber(
            QStringLiteral("SELECT ZAMOVL_NUMBER FROM ZAMOVLENNIA WHERE ZAMOVL_POCHAT_PUNKT = ?"),
            {startPoint});
    }

    // A client's paid rides and free rides in hand.
    QString client(int number) {
        // Example: "0/1" is no paid ride counted and one free ride in hand.
        const taxi::db::Row row =
            m_folder
                ->dispatcherSelect(
                    {QStringLiteral("SELECT KLIENT_KIL_VIKLIK, KLIENT_KIL_FREE_VIKLIK FROM KLIENT "
                                    "WHERE KLIENT_NOMER = ?")},
                    {number})
                .first();
        return row.at(0).toText() + QLatin1Char('/') + row.at(1).toText();
    }

    // Ordered by the entry number, so steps can slice the list by position with mid(); each entry
    // reads "text #order", with #0 for actions without an order.
    QStringList journal(int callsign) {
        QStringList entries;
        for (const taxi::db::Row& row :
             m_folder
                 ->dispatcherSelect(
                     {QStringLiteral("SELECT DYA_VODIY_GPRS_DYA, DYA_VODIY_GPRS_NZ FROM DYA_VODIY_GPRS "
                                     "WHERE DYA_VODIY_GPRS_POZ = ? ORDER BY DYA_VODIY_GPRS_NP")},
                     {callsign})
                 .rows())
            entries.append(row.at(0).toText() + QStringLiteral(" #") + row.at(1).toText());
        return entries;
    }

    // What a dispatcher's program does to give an order to a driver: the order and the driver's rows name
    // each other, and the offer row is marked last, in a transaction of its own.
    void dispatcherOffers(int number, const Phone& phone) {
        // The driver's name from the folder is written into the order beside the callsign.
        const QString name = m_folder->driver(phone.callsign).name;
        // Fixed dispatcher and acceptance texts; the "5 хв" shows up again in the snapshot's extra
        // field as "ч.в.з.{5 хв}".
        m_folder->dispatcherExecute(
            {QStringLiteral("UPDATE ZAMOVLENNIA SET ZAMOVL_POZIVNIY = ?, ZAMOVL_FIO_TAXI = ?, "
                            "ZAMOVL_ROZDACHA_ZAMOVL = 'Оксана', ZAMOVL_CHAS_PRIYOM_VODIY = '5 хв' "
                            "WHERE ZAMOVL_NUMBER = ?")},
            {phone.callsign, name, number});
        // The driver's rows become busy with this order number.
        m_folder->dispatcherExecute({QStringLiteral("UPDATE ZADIANI_AVTO SET ZAD_AVTO_ZADIANIST = 1, "
                                                    "ZAD_AVTO_NOMER_ZAMOVL = ? WHERE ZAD_AVTO_POZIVNIY = ?")},
                                    {number, phone.callsign});
        // Because this write comes after the other two, whatever reacts to the mark finds the
        // order and driver rows already set.
        m_folder->dispatcherExecute(
            {QStringLiteral(
                "UPDATE REFLESH_DANI_VODIY_GPRS SET REFLESH_VODIY_ZAMOV = '+', "
                "REFLESH_VODIY_DATETIME = LOCALTIMESTAMP, REFLESH_VODIY_NZ = ? WHERE REFLESH_VODIY_POZ = ?")},
            {number, phone.callsign});
    }

    // --- the terminal protocol's replies ---

    QByteArray standTable(const QStringList& entries) {
        // Kil carries the count and entries are numbered from 1; MaxKilSt is always 1. Example:
        // five entries give <Kil>5</Kil> then <#1> to <#5>.
        QByteArray reply =
            "<DataOnParking>" + element(QStringLiteral("Kil"), QByteArray::number(entries.size()));
        for (int i = 0; i < entries.size(); ++i)
            reply += numbered(QStringLiteral("#"), i + 1, encoded(entries.at(i)));
        return reply + "<MaxKilSt>1</MaxKilSt></DataOnParking>@";
    }

    // Fields left out of a designated initializer keep these defaults, so a snapshot of a free
    // driver names only stand, queue number, status and counters.
    struct Snapshot {
        int order = 0;
        QString stand{};
        QString queueNumber{};
        QByteArray orderTime = kSlotClock;
        QString from{};
        QString to{};
        int client = 0;
        QString status{};
        QString extra{};
        int messages = 0;
        int flow = 0;
        int polls = 0;
    };

    // The field order is fixed and DostZam is always "1". Stand, from, to and extra are encoded;
    // queue number and status go through toLatin1, so they must be ASCII, and the time goes raw.
    QByteArray snapshot(const Snapshot& s) {
        return "<DataClient>" + element(QStringLiteral("NumZam"), QByteArray::number(s.order)) +
               element(QStringLiteral("DataStoyanka"), encoded(s.stand)) +
               element(QStringLiteral("NumNaStoyanci"), s.queueNumber.toLatin1()) +
               element(QStringLiteral("DateZam"), s.orderTime) +
               element(QStringLiteral("Zvidky"), encoded(s.from)) +
               element(QStringLiteral("Kudy"), encoded(s.to)) +
               element(QStringLiteral("KodClient"), QByteArray::number(s.client)) +
               element(QStringLiteral("Status"), s.status.toLatin1()) +
               element(QStringLiteral("Dod"), encoded(s.extra)) + element(QStringLiteral("DostZam"), "1") +
               element(QStringLiteral("KilMsg"), QByteArray::number(s.messages)) +
               element(QStringLiteral("KilZam"), QByteArray::number(s.flow)) +
               element(QStringLiteral("KilOpituvan"), QByteArray::number(s.polls)) + "</DataClient>@";
    }

    // The order's acceptance moment as the snapshot writes it.
    QByteArray orderTime(int number) {
        // Date and time columns are joined and reparsed to drop the hour's leading zero, matching
        // the snapshot's form: "09:05:07" becomes "9:05:07".
        const taxi::db::Row row =
            m_folder
                ->dispatcherSelect(
                    {QStringLiteral("SELECT ZAMOVL_DATA_PRIYOMA, ZAMOVL_CHAS_PRIYOMA FROM ZAMOVLENNIA "
                                    "WHERE ZAMOVL_NUMBER = ?")},
                    {number})
                .first();
        const QDateTime moment =
            QDateTime::fromString(row.at(0).toText() + QLatin1Char(' ') + row.at(1).toText(),
                                  QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        return moment.toString(QStringLiteral("dd.MM.yyyy h:mm:ss")).toLatin1();
    }

    // A flow line as the drivers see it: position, start point, and the moment the order is for.
    QString flowLine(int k, int number) {
        // Example: k = 2 for the hospital order gives "2. Лікарня /<date time>/" with both columns
        // as the database texts them.
        const taxi::db::Row row =
            m_folder
                ->dispatcherSelect(
                    {QStringLiteral("SELECT ZAMOVL_POCHAT_PUNKT, ZAMOVL_DATA_PRIYOMA, ZAMOVL_CHAS_PRIYOMA "
                                    "FROM ZAMOVLENNIA WHERE ZAMOVL_NUMBER = ?")},
                    {number})
                .first();
        return QStringLiteral("%1. %2 /<%3 %4>/")
            .arg(k)
            .arg(row.at(0).toText(), row.at(1).toText(), row.at(2).toText());
    }

    // The two spaces, the row of equals signs and the three trailing spaces are part of the
    // expected line; lines follow each other with no separator, as the second OSOBPOV reply shows.
    // The author is passed with any leading space it needs.
    QString messageLine(int n, const QString& author, int number) {
        const taxi::db::Row row =
            m_folder
                ->dispatcherSelect(
                    {QStringLiteral("SELECT MSG_FOR_VODIY_DCREATE, MSG_FOR_VODIY_TEXT FROM MSG_FOR_VODIY "
                                    "WHERE MSG_FOR_VODIY_NP = ?")},
                    {number})
                .first();
        return QStringLiteral("%1. [%2]<%3>  %4  ==============   ")
            .arg(n)
            .arg(row.at(0).toText(), author, row.at(1).toText());
    }

private slots:
    // Runs before any test function: the news file, the service user, the settings and the
    // settings database are all in place before the service starts.
    void initTestCase() {
        QVERIFY(m_temp.isValid());
        m_folder = std::make_unique<ServiceFolder>();
        const QString news = QDir(m_folder->path()).filePath(QStringLiteral("NEWS.TXT"));
        QFile newsFile(news);
        QVERIFY(newsFile.open(QIODevice::WriteOnly));
        newsFile.write(
            taxi::toWin1251(QStringLiteral("З понеділка діє новий тариф.\r\n\r\nНа вокзалі ремонт.\r\n")));
        newsFile.close();
        // The service logs in as an administrator would set it up: its own user with the grants of
        // db/service-user.sql, never SYSDBA. A statement needing more fails the story where it runs.
        const taxi::db::Credentials serviceLogin{QStringLiteral("TAXI_GPRS_TEST"),
                                                 QStringLiteral("shift-test")};
        // The user is created before the settings name it as the service's login.
        createServiceUser(m_folder->dispatcherDatabaseName(), m_folder->credentials(), serviceLogin);
        m_folder->writeSettings({{QStringLiteral("SET_SERV/LOGIN"), serviceLogin.user},
                                 {QStringLiteral("SET_SERV/PASS"), serviceLogin.password},
                                 {QStringLiteral("GPRS_TAXI/NAME_STOYANKA"), QStringLiteral("СТОЯНКА")},
                                 {QStringLiteral("GPRS_TAXI/CHAS_ZN_SEK"), QStringLiteral("3")},
                                 {QStringLiteral("GPRS_TAXI/FILE_NEWS"), news},
                                 {QStringLiteral("GPRS_TAXI/DOSTUP_POTOK_ZAKAZ"), QStringLiteral("1")},
                                 {QStringLiteral("GPRS_TAXI/DOST_OPITUVANNYA"), QStringLiteral("1")},
                                 {QStringLiteral("GPRS_TAXI/OBMIN_POVID_MIZH_VODIYAMI"), QStringLiteral("1")},
                                 {QStringLiteral("SET_POTOK/LIST_READ_ONLY"), QStringLiteral("0")},
                                 {QStringLiteral("SET_DYI_VODIY/VHID_V_SYSTEM"), QStringLiteral("1")},
                                 {QStringLiteral("SET_DYI_VODIY/VIHID_Z_SYSTEM"), QStringLiteral("1")},
                                 {QStringLiteral("SET_DYI_VODIY/PIDSADKA"), QStringLiteral("1")}});
        // Created after the settings are written, with the same service login.
        m_folder->createSettingsDatabase(serviceLogin);
    }

    void cleanupTestCase() {
        // The service goes first, the folder after it, the reverse of how they were made.
        m_service.reset();
        m_folder.reset();
    }

    void theShiftOpens() {
        m_service = std::make_unique<Program>(QStringLiteral("/src/app/taxi-gprs"), m_temp.path());
        // Headless and started at once, working in the folder prepared by initTestCase.
        QVERIFY(m_service->start({QStringLiteral("--headless"), QStringLiteral("--start"),
                                  QStringLiteral("--workdir"), m_folder->path()}));
        // The line naming the main port is taken as the service being ready for logins.
        QVERIFY2(m_service->waitForOutputLine(
                     QStringLiteral("ДО СПИСКА ДОДАНИЙ ПОРТ > %1").arg(m_folder->mainPort())),
                 m_service->transcript());

        // The login order sets the queue numbers: the second login is expected at "0002".
        int queue = 0;
        for (Phone* phone : {&m_kovalenko, &m_shevchuk, &m_bondarenko}) {
            logInAndBind(*phone);
            QCOMPARE(onAir(phone->callsign),
                     QStringList{QStringLiteral("[]{} %1 0 0 {GPRS}").arg(++queue, 4, 10, QLatin1Char('0'))});
            // No mark, order 0 and no time: a bound terminal with nothing offered.
            QCOMPARE(offer(phone->callsign), QStringLiteral("- 0 -"));
            QCOMPARE(journal(phone->callsign), QStringList{QStringLiteral("Вхід в систему #0")});
            // Each driver ends on the main screen, which later decides who receives queue notices.
            tell(*phone, "@MENUMAIN@");
        }
    }

    void driversTakeTheirStands() {
        // Index 0 is the pool and the stands follow in this order, so "@inSTOYNKA[<2>]@" puts a
        // driver at index 2, "Вокзал".
        const QStringList bare{QStringLiteral("[]{}"), QStringLiteral("Автостанція"),
                               QStringLiteral("Вокзал"), QStringLiteral("Лікарня"),
                               QStringLiteral("Центральний ринок")};
        // The stand table before anyone stands anywhere.
        ask(m_kovalenko, "@S@", standTable(bare));

        // Each registration changes the queue at the station: the drivers standing there and watching
        // their main screen are told, the driver in the pool is not.
        m_kovalenko.terminal.send("@inSTOYNKA[<2>]@");
        // The registering driver is told too, being on the main screen.
        expect(m_kovalenko, kQueueChanged);
        QCOMPARE(onAir(11), QStringList{QStringLiteral("Вокзал 0001 0 0 {GPRS}")});
        m_shevchuk.terminal.send("@inSTOYNKA[<2>]@");
        expect(m_kovalenko, kQueueChanged);
        expect(m_shevchuk, kQueueChanged);
        QCOMPARE(onAir(12), QStringList{QStringLiteral("Вокзал 0002 0 0 {GPRS}")});

        // The station entry now lists its queue in order, as the station line shows it.
        QStringList table = bare;
        table[2] = QStringLiteral("[2]Вокзал {11,12+}"); // 12 drove a free ride lately
        ask(m_shevchuk, "@S@", standTable(table));
        // Callsign 11 is first at the station; flow 4 is the flow's count before any order is
        // taken.
        ask(m_kovalenko, "@PZ7@",
            snapshot({.stand = QStringLiteral("Вокзал {11,12+}"),
                      .queueNumber = QStringLiteral("0001"),
                      .flow = 4,
                      .polls = 1}));
        // Callsign 13 stays in the pool with the queue number it got at login.
        ask(m_bondarenko, "@PZ7@",
            snapshot({.stand = QStringLiteral("[]{}"),
                      .queueNumber = QStringLiteral("0003"),
                      .flow = 4,
                      .polls = 1}));
        // mid(1) skips the login entry.
        QCOMPARE(journal(11).mid(1), (QStringList{QStringLiteral("Обновлення списка стоянок #0"),
                                                  QStringLiteral("Зміна стоянки на [Вокзал] #0")}));
    }

    void anOfferIsAcceptedAndCompleted() {
        // This order's row supplies the snapshot's from, to, client and extra below.
        const int order = orderAt(QStringLiteral("вул. Соборна, 14"));
        tell(m_kovalenko, "@MENUZVIT@"); // off the main screen: no more queue notices for him
        dispatcherOffers(order, m_kovalenko);
        expect(m_kovalenko, kOfferChanged);
        expect(m_shevchuk, kQueueChanged); // 11 is busy: the station's queue is 12 alone
        // The delivery's clearing of the mark is committed by the next tick while an offer waits.
        QTRY_COMPARE_WITH_TIMEOUT(offer(11), QStringLiteral("- %1 timed").arg(order), 5000);
        // While the offer waits the driver shows the pool and queue "0", and the flow drops from 4
        // to 3.
        ask(m_kovalenko, "@PZ7@",
            snapshot({.order = order,
                      .stand = QStringLiteral("[]{}"),
                      .queueNumber = QStringLiteral("0"),
                      .orderTime = orderTime(order),
                      .from = QStringLiteral("вул. Соборна, 14"),
                      .to = QStringLiteral("Вокзал"),
                      .client = 7,
                      .status = QStringLiteral("HI"),
                      .extra = QStringLiteral("ч.в.з.{5 хв} тар.[Місто] біля аптеки, чекати 5 хв"),
                      .flow = 3,
                      .polls = 1}));

        // Accepting clears the mark and time but keeps the order number.
        tell(m_kovalenko, "@PRZ@");
        QCOMPARE(offer(11), QStringLiteral("- %1 -").arg(order));
        QTest::qWait(4500); // past the confirmation time: an accepted order stays
        // Busy with the order while keeping the station and queue number "0001".
        QCOMPARE(onAir(11), QStringList{QStringLiteral("Вокзал 0001 1 %1 {GPRS}").arg(order)});
        QCOMPARE(orderState(order), QStringLiteral("0 11"));

        // Read before completion so the increase can be checked below.
        const int carRides = m_folder->dispatcherNumber(
            QStringLiteral("SELECT TABL_AVTO_KILVIKLIK FROM DANI_AVTO WHERE TABL_AVTO_POZIVN = 11"));
        m_kovalenko.terminal.send("@ZKZ@");
        expect(m_kovalenko, kOfferChanged);
        expect(m_shevchuk, kQueueChanged); // 11 back at the end of the station's queue
        QCOMPARE(orderState(order), QStringLiteral("1 11"));
        // Free again with a new queue number "0003" at the station.
        QCOMPARE(onAir(11), QStringList{QStringLiteral("Вокзал 0003 0 0 {GPRS}")});
        QCOMPARE(client(1), QStringLiteral("0/1")); // the 7th paid ride earns client 7 a free one
        QCOMPARE(m_folder->dispatcherNumber(
                     QStringLiteral("SELECT TABL_AVTO_KILVIKLIK FROM DANI_AVTO WHERE TABL_AVTO_POZIVN = 11")),
                 carRides + 1);
        // The station line now shows 12 before 11.
        ask(m_kovalenko, "@PZ7@",
            snapshot({.stand = QStringLiteral("Вокзал {12+,11}"),
                      .queueNumber = QStringLiteral("0003"),
                      .status = QStringLiteral("X"),
                      .flow = 3,
                      .polls = 1}));
        QCOMPARE(offer(11), QStringLiteral("- 0 -")); // committed by the request
        // mid(3) skips the login and the two stand entries.
        QCOMPARE(journal(11).mid(3), (QStringList{QStringLiteral("Прийняття замовлення #%1").arg(order),
                                                  QStringLiteral("Виконання замовлення #%1").arg(order)}));
    }

    void aRefusedOfferGoesBackToTheFlow() {
        const int order = orderAt(QStringLiteral("Центральний ринок"));
        // Callsign 12 moves off the main screen to the flow menu.
        tell(m_shevchuk, "@MENUPOTIK@");
        dispatcherOffers(order, m_shevchuk);
        expect(m_shevchuk, kOfferChanged);
        // The refusal gets no reply of its own; the change notice comes from the service's tick.
        m_shevchuk.terminal.send("@VDZ@");
        // The next tick takes the order back and tells the terminal that it holds none.
        expect(m_shevchuk, kOfferChanged);
        // The order is status 0 with no callsign again.
        QCOMPARE(orderState(order), QStringLiteral("0 -"));
        // The refusal also costs the station: 12 is back in the pool with a new queue number.
        QCOMPARE(onAir(12), QStringList{QStringLiteral("[]{} 0004 0 0 {GPRS}")});
        ask(m_shevchuk, "@PZ7@",
            snapshot({.stand = QStringLiteral("[]{}"),
                      .queueNumber = QStringLiteral("0004"),
                      .status = QStringLiteral("X"),
                      .flow = 3,
                      .polls = 1}));
        QCOMPARE(offer(12), QStringLiteral("- 0 -"));
        // The refusal is journaled together with a skip for non-confirmation.
        QCOMPARE(
            journal(12).mid(1),
            (QStringList{QStringLiteral("Зміна стоянки на [Вокзал] #0"),
                         QStringLiteral("Обновлення списка стоянок #0"),
                         QStringLiteral("Вхід в меню потік замовлень #0"),
                         QStringLiteral("Відмова від замовлення #%1").arg(order),
                         QStringLiteral("Непідтвердження замовлення - пропуск замовлення #%1").arg(order)}));
    }

    void anUnansweredOfferTimesOut() {
        // Callsign 13 sends nothing after this offer.
        const int order = orderAt(QStringLiteral("Лікарня"));
        dispatcherOffers(order, m_bondarenko);
        expect(m_bondarenko, kOfferChanged);
        // While the offer waits, 13 is busy with the order and keeps queue "0003".
        QCOMPARE(onAir(13), QStringList{QStringLiteral("[]{} 0003 1 %1 {GPRS}").arg(order)});
        expect(m_bondarenko, kOfferChanged); // withdrawn after three seconds without an answer
        QCOMPARE(orderState(order), QStringLiteral("0 -"));
        // Like a refusal, the timeout moves 13 to a new queue number.
        QCOMPARE(onAir(13), QStringList{QStringLiteral("[]{} 0005 0 0 {GPRS}")});
        ask(m_bondarenko, "@PZ7@",
            snapshot({.stand = QStringLiteral("[]{}"),
                      .queueNumber = QStringLiteral("0005"),
                      .status = QStringLiteral("X"),
                      .flow = 3,
                      .polls = 1}));
        // mid(1) skips the login; only the skip entry follows.
        QCOMPARE(
            journal(13).mid(1),
            QStringList{QStringLiteral("Непідтвердження замовлення - пропуск замовлення #%1").arg(order)});
    }

    // The completed order is left out of the flow; the three open ones appear in the order listed
    // below.
    void driversTakeOrdersFromTheFlow() {
        const int market = orderAt(QStringLiteral("Центральний ринок"));
        const int hospital = orderAt(QStringLiteral("Лікарня"));
        const int later = orderAt(QStringLiteral("просп. Незалежності, 3"));
        const int done = orderAt(QStringLiteral("вул. Соборна, 14"));
        QByteArray flow = "<DataPotik><KilZam>3</KilZam>";
        const QList<int> numbers{market, hospital, later};
        // All N fields come first, then all # lines, with matching positions.
        for (int k = 1; k <= 3; ++k)
            flow += numbered(QStringLiteral("N"), k, QByteArray::number(numbers.at(k - 1)));
        for (int k = 1; k <= 3; ++k)
            flow += numbered(QStringLiteral("#"), k, encoded(flowLine(k, numbers.at(k - 1))));
        // The flow reply goes to 12, who watches the flow menu.
        ask(m_shevchuk, "@LNZ@", flow + "</DataPotik>@");

        // An order someone has already is refused with a notice to fetch the flow again.
        ask(m_bondarenko, QStringLiteral("@VVZ[%1]@").arg(done).toLatin1(), kFlowChanged);
        // The refused request leaves the completed order with its driver.
        QCOMPARE(orderState(done), QStringLiteral("1 11"));

        // Taking from the flow is answered with an offer notice like a dispatcher's offer.
        m_shevchuk.terminal.send(QStringLiteral("@VVZ[%1]@").arg(later).toLatin1());
        expect(m_shevchuk, kOfferChanged);
        QCOMPARE(orderState(later), QStringLiteral("0 12"));
        // Only the stand and the fields from the third on are compared; the queue number column is
        // not checked here.
        QCOMPARE(onAir(12).value(0).section(QLatin1Char(' '), 0, 0), QStringLiteral("Автостанція"));
        QCOMPARE(onAir(12).value(0).section(QLatin1Char(' '), 2), QStringLiteral("1 %1 {GPRS}").arg(later));
        // The offer is delivered as for a dispatcher's offer before it can be accepted.
        QTRY_COMPARE_WITH_TIMEOUT(offer(12), QStringLiteral("- %1 timed").arg(later), 5000);
        tell(m_shevchuk, "@PRZ@");
        m_shevchuk.terminal.send("@ZKZ@");
        expect(m_shevchuk, kOfferChanged);
        QCOMPARE(orderState(later), QStringLiteral("1 12"));
        // Free again at the new stand, first in its queue.
        QCOMPARE(onAir(12), QStringList{QStringLiteral("Автостанція 0001 0 0 {GPRS}")});
        QCOMPARE(client(3), QStringLiteral("0/1"));
        // mid(6) skips the six earlier entries of 12.
        QCOMPARE(
            journal(12).mid(6),
            (QStringList{QStringLiteral("Подача заявки на замовлення з меню потік замовлень #%1").arg(later),
                         QStringLiteral("Прийняття замовлення #%1").arg(later),
                         QStringLiteral("Виконання замовлення #%1").arg(later)}));
        // The refused request from 13 is journaled even though nothing was given.
        QCOMPARE(
            journal(13).mid(2),
            QStringList{QStringLiteral("Подача заявки на замовлення з меню потік замовлень #%1").arg(done)});
    }

    void aPassengerIsPickedUp() {
        // Counted before so exactly one new order row can be checked.
        const int ordersBefore =
            m_folder->dispatcherNumber(QStringLiteral("SELECT COUNT(*) FROM ZAMOVLENNIA"));
        // The number in parentheses becomes the new order's client number, 7 here.
        m_bondarenko.terminal.send("@PD(00007)@");
        expect(m_bondarenko, kOfferChanged);
        expect(m_shevchuk, kFlowChanged); // a new order row: whoever watches the flow is told
        QCOMPARE(m_folder->dispatcherNumber(QStringLiteral("SELECT COUNT(*) FROM ZAMOVLENNIA")),
                 ordersBefore + 1);
        QCOMPARE(m_folder->dispatcherNumber(
                     QStringLiteral("SELECT COUNT(*) FROM ZAMOVLENNIA WHERE ZAMOVL_PRIYOM_ZAMOVL = 'GPRS' "
                                    "AND ZAMOVL_POZIVNIY = 13 "
                                    "AND ZAMOVL_NOMER_KLIENT = 7 AND ZAMOVL_STATUS_ZAMOVL = 1 AND "
                                    "ZAMOVL_POCHAT_PUNKT = 'підсадка'")),
                 1);
        // The paid count rises from 0 to 1 while the free ride stays.
        QCOMPARE(client(1), QStringLiteral("1/1"));
        // The new order does not keep 13 busy: it is status 1 at once.
        QCOMPARE(onAir(13), QStringList{QStringLiteral("[]{} 0006 0 0 {GPRS}")});
        // mid(3) skips the entries of the earlier steps.
        QCOMPARE(journal(13).mid(3), QStringList{QStringLiteral("Створення підсадки у водія #0")});
    }

    void driversExchangeMessages() {
        // Back on the main screen so the new-message notice reaches this phone.
        tell(m_kovalenko, "@MENUMAIN@");
        // Message row 1 is the dispatcher's message already in the demo data.
        const QString admin = messageLine(1, QStringLiteral(" admin: Диспетчер Оксана"), 1);
        ask(m_kovalenko, "@OSOBPOV@", element(QStringLiteral("DataPersonalMsg"), encoded(admin)) + "@");

        const QString text = QStringLiteral("Біля вокзалу затор, об'їжджайте");
        // The text before "~" names callsign 11 as the receiver; the complaint below has no such
        // part.
        m_bondarenko.terminal.send("@SKARGA(" + terminalText(QStringLiteral(".11")) + "~" +
                                   terminalText(text) + ")@");
        expect(m_kovalenko, kNewMessage);
        // The row is the second message, addressed to 11 with 13 as author.
        QCOMPARE(m_folder->dispatcherNumber(
                     QStringLiteral("SELECT COUNT(*) FROM MSG_FOR_VODIY WHERE MSG_FOR_VODIY_NP = 2 AND "
                                    "MSG_FOR_VODIY_STATUS = 'V' AND "
                                    "MSG_FOR_VODIY_POZ = 11 AND MSG_FOR_VODIY_AVTOR = 'Від позивного 13' AND "
                                    "MSG_FOR_VODIY_TEXT = ?"),
                     {text}),
                 1);
        const QString complaint = QStringLiteral("Клієнт не заплатив");
        tell(m_bondarenko, "@SKARGA(" + terminalText(complaint) + ")@");
        // After both SKARGA sends from 13 the table is expected to hold two rows for it.
        QCOMPARE(m_folder->dispatcherNumber(
                     QStringLiteral("SELECT COUNT(*) FROM SKARGA_VODYA WHERE SKARGA_VODYA_POZ = 13")),
                 2);

        const QString fromDriver = messageLine(2, QStringLiteral("Від позивного 13"), 2);
        // The new message follows the old one in a single encoded list.
        ask(m_kovalenko, "@OSOBPOV@",
            element(QStringLiteral("DataPersonalMsg"), encoded(admin + fromDriver)) + "@");
        tell(m_kovalenko, "@OSOBPOVREADE@");
        // Marking as read leaves no unread row for 11.
        QCOMPARE(m_folder->dispatcherNumber(
                     QStringLiteral("SELECT COUNT(*) FROM MSG_FOR_VODIY WHERE MSG_FOR_VODIY_POZ = 11 AND "
                                    "MSG_FOR_VODIY_DREADER IS NULL")),
                 0);
        // After reading, only the dispatcher's line is listed again.
        ask(m_kovalenko, "@OSOBPOV@", element(QStringLiteral("DataPersonalMsg"), encoded(admin)) + "@");
        QCOMPARE(journal(11).mid(5), QStringList{QStringLiteral("Створення повідомлення для водія #0")});
        QCOMPARE(journal(13).mid(4),
                 QStringList{QStringLiteral("ПОВІДОМЛЕННЯ : ") + complaint + QStringLiteral(" #0")});
    }

    void aDriverAnswersThePoll() {
        // One open poll, numbered 1 in both # and N.
        ask(m_kovalenko, "@LISTOPITUVAN@",
            "<ListTableOpituvan>" +
                numbered(QStringLiteral("#"), 1,
                         encoded(QStringLiteral("Чи готові ви працювати в нічну зміну на вихідних?"))) +
                "<N1>1</N1><KilPitan>1</KilPitan></ListTableOpituvan>@");
        // MyVidp 1 is compared as given before the driver answers.
        ask(m_kovalenko, "@PITAN[1]@",
            "<VidpovidTableOpituvan>" + numbered(QStringLiteral("#"), 1, encoded(QStringLiteral("Так"))) +
                numbered(QStringLiteral("#"), 2, encoded(QStringLiteral("Ні"))) +
                "<MyVidp>1</MyVidp><KilVidp>2</KilVidp></VidpovidTableOpituvan>@");
        // The poll number goes in parentheses and the answer text in braces.
        tell(m_kovalenko, "@VidVid[(1){" + terminalText(QStringLiteral("Так")) + "}]@");
        QCOMPARE(
            m_folder->dispatcherNumber(QStringLiteral("SELECT COUNT(*) FROM OPITUVANNYA_VODIY WHERE "
                                                      "OP_STATUS = 'V' AND OP_MAIN_NUM = 1 AND OP_POZ = 11 "
                                                      "AND PO_FIO_VODIY = ? AND OP_TEXT_VID = ?"),
                                       {m_folder->driver(11).name, QStringLiteral("Так")}),
            1);
        // An answered poll no longer appears in the list.
        ask(m_kovalenko, "@LISTOPITUVAN@", "<ListTableOpituvan><KilPitan>0</KilPitan></ListTableOpituvan>@");
    }

    void driversReadTheNewsAndTheDaysReport() {
        // The empty news line is skipped but its number is kept, so the lines are #1 and #3 and
        // Kil is 2.
        ask(m_shevchuk, "@NEWS@",
            "<DataNews>" +
                numbered(QStringLiteral("#"), 1, encoded(QStringLiteral("З понеділка діє новий тариф."))) +
                numbered(QStringLiteral("#"), 3, encoded(QStringLiteral("На вокзалі ремонт."))) +
                "<Kil>2</Kil></DataNews>@");
        // The report carries the test's own date in day.month.year form.
        const QByteArray today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")).toLatin1();
        // The active lists end with a slash after each callsign.
        ask(m_kovalenko, "@ZVIT@",
            "<ZVIT><Poz>11</Poz><NewDate>" + today +
                "</NewDate><KilNewZam>0</KilNewZam><KilSogodniYvil>0</KilSogodniYvil>"
                "<SpisActivVodya>11/12/13/</SpisActivVodya><KilActivVodya>3</KilActivVodya>"
                "<SpisActivGPRS>11/12/13/</SpisActivGPRS><KilActivGPRS>3</KilActivGPRS></ZVIT>@");
        QCOMPARE(journal(12).last(), QStringLiteral("Перегляд новин #0"));
        QCOMPARE(journal(11).last(), QStringLiteral("Створення звіта #0"));
    }

    void driversLeaveAndComeBack() {
        // An orderly close: the marks go, the driver stays on the air, his port waits for him.
        tell(m_bondarenko, "@CLOSE@");
        // The terminal closes its side after the close request was answered.
        m_bondarenko.terminal.disconnect();
        // The offer row goes once the service has seen the close.
        QTRY_COMPARE_WITH_TIMEOUT(offer(13), QString(), 15000);
        // The driver stays on the air but without the terminal mark.
        QCOMPARE(onAir(13), QStringList{QStringLiteral("[]{} 0006 0 0 -")});
        // The reconnected stream starts from zero.
        m_bondarenko.checked = 0;
        // No login is needed: the port still accepts this driver.
        QVERIFY(m_bondarenko.terminal.connectTo(m_folder->driver(13).port));
        QTRY_COMPARE_WITH_TIMEOUT(offer(13), QStringLiteral("- 0 -"), 15000);
        QCOMPARE(onAir(13), QStringList{QStringLiteral("[]{} 0006 0 0 {GPRS}")});

        // A lost network: the marks go and the port closes until the driver logs in again.
        m_shevchuk.terminal.reset();
        // After a reset the offer row goes as after a close.
        QTRY_COMPARE_WITH_TIMEOUT(offer(12), QString(), 15000);
        QCOMPARE(onAir(12), QStringList{QStringLiteral("Автостанція 0001 0 0 -")});
        // A connection on 12's port must fail within 500 ms: the port is closed until a new login.
        FakeTerminal stranger;
        QVERIFY(!stranger.connectTo(m_folder->driver(12).port, 500));
        // A full login and bind reopens the port.
        logInAndBind(m_shevchuk);
        QCOMPARE(onAir(12), QStringList{QStringLiteral("Автостанція 0001 0 0 {GPRS}")});

        // Off the air: the rows go and the station's queue with them (he still watches his main screen);
        // the connection stays.
        m_kovalenko.terminal.send("@EXIT@");
        // Callsign 11 is on the main screen again, so he receives the station's queue notice
        // himself.
        expect(m_kovalenko, kQueueChanged);
        QCOMPARE(onAir(11), QStringList());
        // The offer row stays: the connection is still bound.
        QCOMPARE(offer(11), QStringLiteral("- 0 -"));

        QCOMPARE(journal(11).last(), QStringLiteral("Зняття з ефіра #0"));
        // The last two entries of 12: the network fault, then the new login.
        QCOMPARE(
            journal(12).mid(journal(12).size() - 2),
            (QStringList{QStringLiteral("ЗБІЙ У ЗВЯЗКУ / СІТЦІ #0"), QStringLiteral("Вхід в систему #0")}));
        QCOMPARE(journal(13).last(), QStringLiteral("Вихід з системи #0"));
    }

    void theShiftEndsCleanly() {
        // Stopped by signal, as a process manager would stop a headless service.
        m_service->signal(SIGTERM);
        QVERIFY2(m_service->waitForExit(10000), m_service->transcript());
        // Exit code 0 and no "ERROR" in the error output are both required.
        QCOMPARE(m_service->exitCode(), 0);
        QVERIFY2(!m_service->errors().contains(QStringLiteral("ERROR")), m_service->transcript());
        // No offer row and no marked car are left after the stop.
        QCOMPARE(m_folder->offerRows(), 0);
        QCOMPARE(m_folder->markedCars(), 0);
        // Each terminal must see its connection closed by the service.
        for (Phone* phone : {&m_kovalenko, &m_shevchuk, &m_bondarenko})
            QVERIFY(phone->terminal.waitForClosedByService());
        // The stop leaves the records' activity to the next start-up.
        const QMap<int, QString> activities = m_folder->recordActivities();
        // Built from the folder's drivers: callsigns up to 13 are expected "АКТИВНИЙ", all others
        // "неактивний".
        QMap<int, QString> expected;
        for (const DemoDriver& driver : m_folder->drivers())
            expected.insert(driver.callsign, driver.callsign <= 13 ? QStringLiteral("АКТИВНИЙ")
                                                                   : QStringLiteral("неактивний"));
        QCOMPARE(activities, expected);
    }
};

QTEST_GUILESS_MAIN(ShiftTest)
#include "test_shift.moc"
