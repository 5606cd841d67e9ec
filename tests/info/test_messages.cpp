/*
 * Drives the service through two fake terminals bound to callsigns 11 and 12. It checks personal
 * messages, complaints and messages between drivers by what the terminals receive, the rows left
 * in MSG_FOR_VODIY and SKARGA_VODYA, the service log and the sender's journal. One DriverSession
 * lives for the whole class: it is made in initTestCase and dropped in cleanupTestCase. init
 * empties both message tables before each test row, so every row counts from zero. Rows are
 * written and read through the dispatcher calls on the session's folder. Terminal requests go
 * through ask or complain, which wait for a reply or a closing log line before the test looks at
 * the database.
 */
#include "app/service.h"
#include "core/settings.h"
#include "support/driver_session.h"
#include "support/typed_texts.h"

#include <QTest>

using namespace taxi;
using namespace taxi::test;

namespace {

// Callsigns the two terminals are bound to in initTestCase: the sender writes the complaints, and
// the reader owns the messages being listed.
const int kSender = 11;
const int kReader = 12;
// The service log line that closes each complaint from callsign 11; complain and
// addresseeTooLongForItsColumn count how many times it occurs to tell whether a complaint was
// finished.
const QString kGeneralLine = QStringLiteral("Відправлення скарги / пропозиції від водія № 11");
// A second driver who takes the car of callsign 15 in turns with Мельник.
const QString kSecondDriverOf15 = QStringLiteral("Руденко Максим Юрійович");

} // namespace

// Personal messages, complaints and messages between drivers, through the drivers' terminals.
class MessagesTest : public QObject {
    Q_OBJECT

private:
    // Created in initTestCase so that a failed start is reported through QVERIFY; it is reset in
    // cleanupTestCase, so the session ends while both terminals still exist.
    std::unique_ptr<DriverSession> m_session;
    FakeTerminal m_sender;
    FakeTerminal m_reader;

    ServiceFolder& folder() { return m_session->folder(); }

    // Inserts one MSG_FOR_VODIY row as a dispatcher would. status is the letter the listing groups
    // by (A, V and D appear in these tests). read stamps a fixed reading time; otherwise
    // MSG_FOR_VODIY_DREADER is NULL and the message counts as unread.
    void addMessage(int np, const QString& created, const QString& status, int callsign, const QString& name,
                    const QString& text, const QString& author, bool read = false) {
        folder().dispatcherExecute(
            {QStringLiteral(
                "INSERT INTO MSG_FOR_VODIY (MSG_FOR_VODIY_NP, MSG_FOR_VODIY_DCREATE, MSG_FOR_VODIY_STATUS, "
                "MSG_FOR_VODIY_POZ, MSG_FOR_VODIY_FIO, MSG_FOR_VODIY_TEXT, MSG_FOR_VODIY_AVTOR, "
                "MSG_FOR_VODIY_DREADER) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")},
            {np, created, status, callsign, name, text, author,
             read ? db::SqlValue(QStringLiteral("01.12.2026 09:00:00")) : db::SqlValue(nullptr)});
    }

    // Sends one or more requests and returns only the newest reply, with its closing '@'. The '@'
    // count taken before sending sets the number of replies to wait for, and a timeout gives an
    // empty array. lastIndexOf from -2 skips the reply's own trailing '@'. With received "…@<A>@"
    // it finds the '@' before <A> and returns "<A>@"; with no earlier '@' it returns the whole
    // buffer.
    QByteArray ask(FakeTerminal& phone, const QByteArray& requests) {
        const int before = int(phone.received().count('@'));
        phone.send(requests);
        if (!phone.waitForReplies(before + 1))
            return {};
        return phone.received().mid(phone.received().lastIndexOf('@', -2) + 1);
    }

    // Reading times of the reader's messages as text, in MSG_FOR_VODIY_NP order. An unread message
    // gives an empty string, which markingRead relies on.
    QStringList readingTimes() {
        QStringList times;
        for (const db::Row& row :
             folder()
                 .dispatcherSelect({QStringLiteral("SELECT MSG_FOR_VODIY_DREADER FROM MSG_FOR_VODIY "
                                                   "WHERE MSG_FOR_VODIY_POZ = ? ORDER BY "
                                                   "MSG_FOR_VODIY_NP")},
                                   {kReader})
                 .rows())
            times.append(row.at(0).toText());
        return times;
    }

    // Sends a complaint and waits for its closing line.
    void complain(const QByteArray& request) {
        // Counting before sending lets the wait tell this complaint's closing line apart from the
        // lines of earlier complaints.
        const int before = int(m_session->linesContaining(kGeneralLine).size());
        m_sender.send(request);
        QVERIFY(QTest::qWaitFor([&] { return m_session->linesContaining(kGeneralLine).size() > before; }));
    }

private slots:
    // Adds driver 8 and the car with callsign 15 that he drives, so callsign 15 has two drivers. A
    // message to 15 is therefore expected once per driver, as messagesTo15 in complaints_data
    // lists.
    void initTestCase() {
        m_session = std::make_unique<DriverSession>();
        QVERIFY(m_session->start());
        QVERIFY(m_session->bind(m_sender, kSender));
        QVERIFY(m_session->bind(m_reader, kReader));
        folder().dispatcherExecute(
            {QStringLiteral("INSERT INTO VODII (TABL_VODIY_NOMER, TABL_VODIY_FIO) VALUES (8, ?)")},
            {kSecondDriverOf15});
        folder().dispatcherExecute(
            {QStringLiteral("INSERT INTO DANI_AVTO (TABL_AVTO_NOMER, TABL_AVTO_POZIVN, TABL_AVTO_NOM_VODIY) "
                            "VALUES (9, 15, 8)")});
    }
    void cleanupTestCase() { m_session.reset(); }
    // Runs before every test row, so each row sees only the messages and complaints it makes
    // itself; complaints() relies on this for its single SKARGA_VODYA row.
    void init() {
        folder().dispatcherExecute({QStringLiteral("DELETE FROM MSG_FOR_VODIY")});
        folder().dispatcherExecute({QStringLiteral("DELETE FROM SKARGA_VODYA")});
    }

    void listing_data() {
        QTest::addColumn<bool>("withMessages");
        QTest::addColumn<QString>("text");

        // With no matching rows for the reader, the listing carries this fixed text instead.
        QTest::newRow("nothing to read") << false << QStringLiteral("немає не прочитаних повідомлень");
        // Administration first, oldest first in each group, the number running on across both.
        QTest::newRow("administration, then unread")
            << true
            << QStringLiteral(
                   "1. [01.12.2026 08:00:00]< admin: Оксана>  Техогляд о 8:00  ==============   "
                   "2. [01.12.2026 08:30:00]< admin: Марина>  Зміна тарифу  ==============   "
                   "3. [01.12.2026 07:00:00]<Від позивного 15>  Дякую за 'допомогу'  ==============   ");
    }
    // Six messages are inserted out of order, and only 1, 2 and 3 are expected. Message 1 is read
    // yet still listed, because its status is A, while message 4 with status V is left out because
    // it is read. Message 5 differs only by name and message 6 only by callsign, so a listed
    // message must match both.
    void listing() {
        QFETCH(bool, withMessages);
        QFETCH(QString, text);
        const QString name = folder().driver(kReader).name;
        if (withMessages) {
            addMessage(1, QStringLiteral("01.12.2026 08:30:00"), QStringLiteral("A"), kReader, name,
                       QStringLiteral("Зміна тарифу"), QStringLiteral("Марина"), true);
            addMessage(2, QStringLiteral("01.12.2026 08:00:00"), QStringLiteral("A"), kReader, name,
                       QStringLiteral("Техогляд о 8:00"), QStringLiteral("Оксана"));
            addMessage(3, QStringLiteral("01.12.2026 07:00:00"), QStringLiteral("V"), kReader, name,
                       QStringLiteral("Дякую за 'допомогу'"), QStringLiteral("Від позивного 15"));
            // Read already; for the same callsign under another name; for another callsign.
            addMessage(4, QStringLiteral("01.12.2026 06:00:00"), QStringLiteral("V"), kReader, name,
                       QStringLiteral("Прочитане"), QStringLiteral("Оксана"), true);
            addMessage(5, QStringLiteral("01.12.2026 06:00:00"), QStringLiteral("A"), kReader,
                       QStringLiteral("Інший Водій"), QStringLiteral("Чуже"), QStringLiteral("Оксана"));
            addMessage(6, QStringLiteral("01.12.2026 06:00:00"), QStringLiteral("V"), kSender, name,
                       QStringLiteral("Чуже"), QStringLiteral("Оксана"));
        }
        // The listing comes back wrapped in DataPersonalMsg tags, with its text in the form
        // encoded() produces, followed by the reply's '@'.
        QCOMPARE(ask(m_reader, "@OSOBPOV@"), "<DataPersonalMsg>" + encoded(text) + "</DataPersonalMsg>@");
    }

    // Marking stamps the reader's messages that match both callsign and name, whether listed or
    // not. Message 2, with status D, is stamped although it is not in the listing; message 3,
    // under another name, is not.
    void markingRead() {
        const QString name = folder().driver(kReader).name;
        addMessage(1, QStringLiteral("01.12.2026 08:00:00"), QStringLiteral("A"), kReader, name,
                   QStringLiteral("Техогляд"), QStringLiteral("Оксана"));
        addMessage(2, QStringLiteral("01.12.2026 08:10:00"), QStringLiteral("D"), kReader, name,
                   QStringLiteral("Заправка"), QStringLiteral("Оксана"));
        addMessage(3, QStringLiteral("01.12.2026 08:20:00"), QStringLiteral("V"), kReader,
                   QStringLiteral("Інший Водій"), QStringLiteral("Чуже"), QStringLiteral("Оксана"));

        // The marking sends nothing: the listing behind it is the only reply.
        QCOMPARE(ask(m_reader, "@OSOBPOVREADE@@OSOBPOV@"),
                 "<DataPersonalMsg>" +
                     encoded(QStringLiteral(
                         "1. [01.12.2026 08:00:00]< admin: Оксана>  Техогляд  ==============   ")) +
                     "</DataPersonalMsg>@");
        const QStringList times = readingTimes();
        QVERIFY(!times.at(0).isEmpty());
        // All messages stamped by one marking share the same time.
        QCOMPARE(times.at(1), times.at(0));
        QVERIFY2(times.at(2).isEmpty(), "another driver's message stays unread");

        // Waiting over a second means a second-resolution time would differ if a second marking
        // rewrote it. The unchanged list shows that already read messages keep their first reading
        // time.
        QTest::qWait(1100);
        QVERIFY(!ask(m_reader, "@OSOBPOVREADE@@OSOBPOV@").isEmpty());
        QCOMPARE(readingTimes(), times);
    }

    // Each row sets the exchange switch, sends one SKARGA request and states what must be stored
    // and logged. A leading dot in the addressee names a callsign, and only with the exchange on
    // does it turn into messages. Spaces around the number are allowed, and the stored addressee
    // keeps the text as sent. A journal entry appears only for a complaint without an addressee.
    void complaints_data() {
        QTest::addColumn<bool>("exchangeOn");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("addressee"); // as stored
        QTest::addColumn<QString>("text");      // as stored
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("lines");   // about the messages, before the general line
        QTest::addColumn<QStringList>("journal"); // the sender's new entries

        const QString text = QStringLiteral("Брудно на стоянці");
        const QByteArray body = terminalText(text);
        const QString success = QStringLiteral("Повідомлення від водія № 11 водію № 15 УСПІШНО ВІДПРАВЛЕНО");
        // Expected MSG_FOR_VODIY rows for callsign 15, one per driver, with fields joined by '|'
        // in the order complaints() selects them: status, callsign, name, text, author.
        const auto messagesTo15 = [](const QString& stored) {
            return QStringList{QStringLiteral("V|15|Мельник Іван Степанович|") + stored +
                                   QStringLiteral("|Від позивного 11"),
                               QStringLiteral("V|15|") + kSecondDriverOf15 + QLatin1Char('|') + stored +
                                   QStringLiteral("|Від позивного 11")};
        };
        const QStringList complaintEntry{QStringLiteral("ПОВІДОМЛЕННЯ : Брудно на стоянці #0")};

        QTest::newRow("no addressee") << false << "@SKARGA(" + body + ")@" << QString() << text
                                      << QStringList() << QStringList() << complaintEntry;
        QTest::newRow("empty addressee") << true << "@SKARGA(~" + body + ")@" << QString() << text
                                         << QStringList() << QStringList() << complaintEntry;
        QTest::newRow("addressed complaint")
            << true << "@SKARGA(" + terminalText(QStringLiteral("Директору")) + "~" + body + ")@"
            << QStringLiteral("Директору") << text << QStringList() << QStringList() << QStringList();
        QTest::newRow("to a driver, exchange off")
            << false << "@SKARGA(" + terminalText(QStringLiteral(".15")) + "~" + body + ")@"
            << QStringLiteral(".15") << text << QStringList() << QStringList() << QStringList();
        QTest::newRow("to a driver, exchange on")
            << true << "@SKARGA(" + terminalText(QStringLiteral(". 15 ")) + "~" + body + ")@"
            << QStringLiteral(". 15 ") << text << messagesTo15(text) << QStringList{success} << QStringList();
        QTest::newRow("dot alone") << true
                                   << "@SKARGA(" + terminalText(QStringLiteral(". ")) + "~" + body + ")@"
                                   << QStringLiteral(". ") << text << QStringList() << QStringList()
                                   << QStringList();
        // A callsign that no driver has is still reported as sent, but no message row is stored.
        QTest::newRow("callsign nobody drives")
            << true << "@SKARGA(" + terminalText(QStringLiteral(".99")) + "~" + body + ")@"
            << QStringLiteral(".99") << text << QStringList()
            << QStringList{QStringLiteral("Повідомлення від водія № 11 водію № 99 УСПІШНО ВІДПРАВЛЕНО")}
            << QStringList();
        // An addressee after the dot that is not a number logs a failure line instead of the
        // success line.
        QTest::newRow("addressee not a callsign")
            << true << "@SKARGA(" + terminalText(QStringLiteral(".Петро")) + "~" + body + ")@"
            << QStringLiteral(".Петро") << text << QStringList()
            << QStringList{QStringLiteral(
                   "Спроба відправлення повідомлення від водія № 11 водію № Петро НЕ ВДАЛА")}
            << QStringList();
        // 600 characters: the complaint keeps all of them, while each message gets only the first
        // 500.
        const QString longText = QString(590, QLatin1Char('x')) + QStringLiteral("0123456789");
        QTest::newRow("600 characters")
            << true << "@SKARGA(" + terminalText(QStringLiteral(".15")) + "~" + terminalText(longText) + ")@"
            << QStringLiteral(".15") << longText << messagesTo15(longText.left(500)) << QStringList{success}
            << QStringList();
        const QString quoted = QStringLiteral("Він сказав: 'так' і \"ні\"; --");
        QTest::newRow("quotes stored as sent")
            << true << "@SKARGA(" + terminalText(QStringLiteral(".15")) + "~" + terminalText(quoted) + ")@"
            << QStringLiteral(".15") << quoted << messagesTo15(quoted) << QStringList{success}
            << QStringList();
        // A text that does not decode is stored empty and still completes the complaint, journal
        // entry included.
        QTest::newRow("not Base64") << false << QByteArray("@SKARGA(~!!!)@") << QString() << QString()
                                    << QStringList() << QStringList()
                                    << QStringList{QStringLiteral("ПОВІДОМЛЕННЯ :  #0")};
        // The same limit is counted in characters, not bytes: each 'ї' takes two bytes in UTF-8,
        // yet 500 whole characters still reach the messages.
        const QString longTyped = QString(590, QChar(u'ї')) + QStringLiteral("0123456789");
        QTest::newRow("600 characters typed in UTF-8")
            << true
            << "@SKARGA(" + terminalText(QStringLiteral(".15")) + "~" + terminalUtf8Text(longTyped) + ")@"
            << QStringLiteral(".15") << longTyped << messagesTo15(longTyped.left(500)) << QStringList{success}
            << QStringList();
    }
    void complaints() {
        QFETCH(bool, exchangeOn);
        QFETCH(QByteArray, request);
        QFETCH(QString, addressee);
        QFETCH(QString, text);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, journal);
        // Set on every row because one session serves all rows and all tests.
        m_session->service().settings.setOn(keys::OBMIN_POVID_MIZH_VODIYAMI, exchangeOn);
        const QStringList journalBefore = m_session->journal(kSender);
        // Sizes taken before the request, so only this row's log lines and journal entries are
        // compared.
        const int logBefore = int(m_session->service().log.lines().size());

        complain(request);

        const db::ResultSet complaint = folder().dispatcherSelect({QStringLiteral(
            "SELECT SKARGA_VODYA_KOMU, SKARGA_VODYA_POZ, SKARGA_VODYA_FIO, SKARGA_VODYA_TEXT, "
            "DATEDIFF(SECOND FROM SKARGA_VODYA_DATATIME TO LOCALTIMESTAMP) FROM SKARGA_VODYA")});
        QCOMPARE(complaint.size(), 1);
        const db::Row& row = complaint.first();
        QCOMPARE(row.at(0).toText(), addressee);
        QCOMPARE(row.at(1).toInt(), kSender);
        QCOMPARE(row.at(2).toText(), folder().driver(kSender).name);
        QCOMPARE(row.at(3).toText(), text);
        // The stored time must be within a minute of the database's LOCALTIMESTAMP, in either
        // direction.
        QVERIFY(qAbs(row.at(4).toInt()) < 60);

        QStringList stored;
        for (const db::Row& message :
             folder()
                 .dispatcherSelect(
                     {QStringLiteral("SELECT MSG_FOR_VODIY_STATUS, MSG_FOR_VODIY_POZ, MSG_FOR_VODIY_FIO, "
                                     "MSG_FOR_VODIY_TEXT, MSG_FOR_VODIY_AVTOR FROM MSG_FOR_VODIY ORDER BY "
                                     "MSG_FOR_VODIY_NP")})
                 .rows()) {
            QStringList fields;
            for (int i = 0; i < message.size(); ++i)
                fields.append(message.at(i).toText());
            stored.append(fields.join(QLatin1Char('|')));
        }
        // The whole table is compared, so extra or missing messages fail as well as wrong fields.
        QCOMPARE(stored, messages);
        // The minute's time marks may come in between.
        QCOMPARE(m_session->service().log.lines().mid(logBefore).filter(QStringLiteral("водія № 11")),
                 lines + QStringList{kGeneralLine});
        QCOMPARE(m_session->journal(kSender).mid(journalBefore.size()), journal);
    }

    // What a driver types reaches the dispatchers as typed: the addressee and the text of a complaint, and
    // the text of a message to another driver.
    void typedTextIsStoredAsTyped_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("stored");
        addTypedTextRows();
    }
    // Sends two complaints per row. The first uses the typed bytes as both addressee and text; the
    // second sends them as the text for callsign 15, with the addressee typed in UTF-8. Both
    // complaints must read back as stored, and DISTINCT must leave a single text, so every message
    // row carries it unchanged.
    void typedTextIsStoredAsTyped() {
        QFETCH(QByteArray, sent);
        QFETCH(QString, stored);
        m_session->service().settings.setOn(keys::OBMIN_POVID_MIZH_VODIYAMI, true);

        complain("@SKARGA(" + sent + "~" + sent + ")@");
        complain("@SKARGA(" + terminalUtf8Text(QStringLiteral(".15")) + "~" + sent + ")@");

        QStringList complaints;
        for (const db::Row& row :
             folder()
                 .dispatcherSelect({QStringLiteral("SELECT SKARGA_VODYA_KOMU, SKARGA_VODYA_TEXT FROM "
                                                   "SKARGA_VODYA ORDER BY SKARGA_VODYA_NP")})
                 .rows())
            complaints.append(row.at(0).toText() + QLatin1Char('|') + row.at(1).toText());
        QCOMPARE(complaints,
                 (QStringList{stored + QLatin1Char('|') + stored, QStringLiteral(".15|") + stored}));
        const db::ResultSet messages = folder().dispatcherSelect(
            {QStringLiteral("SELECT DISTINCT MSG_FOR_VODIY_TEXT FROM MSG_FOR_VODIY")});
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(0).toText(), stored);
    }

    // A complaint that cannot be stored ends the request; the service goes on with the next one.
    void addresseeTooLongForItsColumn() {
        const int errorsBefore = int(m_session->op().errors.size());
        const int linesBefore = int(m_session->linesContaining(kGeneralLine).size());
        // An addressee of 201 characters, which this test expects the complaint insert to reject.
        const QByteArray request = "@SKARGA(" + terminalText(QString(201, QLatin1Char('a'))) + "~" +
                                   terminalText(QStringLiteral("текст")) + ")@";
        m_sender.send(request);
        // Waits for the error list reached through op() to grow.
        QVERIFY(QTest::qWaitFor([&] { return m_session->op().errors.size() > errorsBefore; }));
        // The next request is still answered, so the service went on after the failed complaint.
        QCOMPARE(ask(m_sender, "@OSOBPOV@").left(17), QByteArray("<DataPersonalMsg>"));
        QCOMPARE(folder().dispatcherNumber(QStringLiteral("SELECT COUNT(*) FROM SKARGA_VODYA")), 0);
        QCOMPARE(m_session->op().errors.size(), errorsBefore + 1);
        // No closing line: the failed complaint ended before it was logged.
        QCOMPARE(m_session->linesContaining(kGeneralLine).size(), linesBefore);
    }

    // The whole road of a message between drivers: stored by the sender's request, announced to the
    // reader's terminal by the database's event, read by his next request.
    void messageBetweenDriversReachesTheReadersTerminal() {
        // The exchange is switched on and the reader is put in the main menu before the message is
        // sent; the announcement is then awaited on the reader's terminal.
        m_session->service().settings.setOn(keys::OBMIN_POVID_MIZH_VODIYAMI, true);
        const qsizetype before = m_reader.received().count('@');
        m_reader.send("@MENUMAIN@");
        QVERIFY(QTest::qWaitFor(
            [&] { return m_session->slotOf(kReader).currentMenu == QStringLiteral("MAIN"); }));

        complain("@SKARGA(" + terminalText(QStringLiteral(".12")) + "~" +
                 terminalText(QStringLiteral("Чекаю на вокзалі")) + ")@");

        // Allows up to ten seconds for the announcement, which comes from the database's event
        // rather than as a reply to the reader's own request.
        QVERIFY(m_reader.waitForReplies(int(before) + 1, 10000));
        QVERIFY(m_reader.received().endsWith("<Action>InsertPersonalMsg</Action>@"));
        m_reader.send("@OSOBPOV@");
        QVERIFY(m_reader.waitForReplies(int(before) + 2));
        const QByteArray reply = m_reader.received();
        // The listing between the last pair of tags is Base64 of UTF-8 text; decoding it shows
        // that the sender's text reached the reader.
        const qsizetype start =
            reply.lastIndexOf("<DataPersonalMsg>") + qsizetype(strlen("<DataPersonalMsg>"));
        const QByteArray listing = reply.mid(start, reply.lastIndexOf("</DataPersonalMsg>") - start);
        QVERIFY(
            QString::fromUtf8(QByteArray::fromBase64(listing)).contains(QStringLiteral("Чекаю на вокзалі")));
    }
};

QTEST_GUILESS_MAIN(MessagesTest)
#include "test_messages.moc"
