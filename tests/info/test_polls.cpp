/*
 * Tests the drivers' poll requests sent through a fake terminal bound to callsign 11: the list of
 * open questions, one question's choices, and the storing of an answer. Before each test row the
 * poll table is emptied. put() then writes question rows (status 'Z') and answer rows (status 'V')
 * straight into the dispatcher database, and ask() sends the request and returns the single reply
 * it draws. answerRows() reads back what the service stored for an answer. A request whose
 * question number is no number must leave one operator error, no reply and no row, and the next
 * request must still be served.
 */
#include "app/service.h"
#include "support/driver_session.h"
#include "support/typed_texts.h"

#include <QTest>

using namespace taxi;
using namespace taxi::test;

namespace {

// The callsign bound in initTestCase; it is also the OP_POZ expected in a stored answer row.
const int kDriver = 11;

// A question row: number, text, own-answer flag, choice count, choice template, closed.
struct Question {
    // Goes into OP_NUMBER; the list orders questions by it, not by the order they were inserted.
    int number;
    QString text;
    // Goes into OP_SV; "+" makes the reply's MyVidp 1, while "-" or an empty text gives 0.
    QString ownAnswer;
    // Goes into OP_KIL_VIDP and comes back as KilVidp; 0 lists no choices at all.
    int choices;
    // Goes into OP_TEXT_SHABL_VID; the service skips its first character and reads the choices
    // between brackets.
    QString choiceTemplate;
    // True fills OP_DATATIME_CLOSE with a fixed time and false leaves it NULL; a closed question
    // is left out of the list.
    bool closed = false;
};

// An answer row: the question answered, by callsign and name.
struct Answer {
    int question;
    int callsign;
    // Compared with the driver's name: an answer under another name leaves the question listed.
    QString name;
};

} // namespace

// QFETCH and addColumn need these types registered with the meta-type system.
Q_DECLARE_METATYPE(Question)
Q_DECLARE_METATYPE(QList<Question>)
Q_DECLARE_METATYPE(QList<Answer>)

// The drivers' polls through a terminal: the open questions, one question's choices, the answers.
class PollsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<DriverSession> m_session;
    // Bound once in initTestCase and shared by every test, so its received bytes keep growing from
    // test to test.
    FakeTerminal m_phone;

    ServiceFolder& folder() { return m_session->folder(); }
    QString driverName() { return folder().driver(kDriver).name; }

    void put(const QList<Question>& questions, const QList<Answer>& answers = {}) {
        for (const Question& q : questions) {
            folder().dispatcherExecute(
                {QStringLiteral(
                    "INSERT INTO OPITUVANNYA_VODIY (OP_NUMBER, OP_STATUS, OP_PITANNYA, OP_SV, OP_KIL_VIDP, "
                    "OP_TEXT_SHABL_VID, OP_DATATIME_CLOSE) VALUES (?, 'Z', ?, ?, ?, ?, ?)")},
                {q.number, q.text, q.ownAnswer, q.choices, q.choiceTemplate,
                 q.closed ? db::SqlValue(QStringLiteral("01.12.2026 09:00:00")) : db::SqlValue(nullptr)});
        }
        // Answer rows are numbered from 100 up, away from the question numbers 4, 7 and 9 that the
        // tests use.
        int number = 100;
        for (const Answer& a : answers) {
            folder().dispatcherExecute(
                {QStringLiteral("INSERT INTO OPITUVANNYA_VODIY (OP_NUMBER, OP_STATUS, OP_MAIN_NUM, OP_POZ, "
                                "PO_FIO_VODIY, OP_TEXT_VID) VALUES (?, 'V', ?, ?, ?, 'Так')")},
                {number++, a.question, a.callsign, a.name});
        }
    }

    // Sends the requests and returns the one reply they get.
    QByteArray ask(const QByteArray& requests) {
        // Each reply ends with '@', so counting them tells when one more has come.
        const int before = int(m_phone.received().count('@'));
        m_phone.send(requests);
        if (!m_phone.waitForReplies(before + 1))
            return {};
        // Waiting for a quiet spell lets a late second reply arrive before the count below.
        const QByteArray received = m_phone.receivedAfterQuiet(100);
        // A second reply turns the result into text that matches no expected reply, so the
        // comparison fails and shows what came.
        if (received.count('@') != before + 1)
            return "more than one reply: " + received;
        // Searching back from the next-to-last byte skips the reply's own closing '@': from
        // "...@<A>@" this returns "<A>@".
        return received.mid(received.lastIndexOf('@', -2) + 1);
    }

    QStringList answerRows() {
        QStringList rows;
        for (const db::Row& row :
             folder()
                 .dispatcherSelect(
                     {QStringLiteral("SELECT OP_MAIN_NUM, OP_POZ, PO_FIO_VODIY, OP_TEXT_VID, OP_KIL_VIDP, "
                                     "DATEDIFF(SECOND FROM OP_DATATIME_ANSWER TO LOCALTIMESTAMP) FROM "
                                     "OPITUVANNYA_VODIY WHERE OP_STATUS = 'V' ORDER BY OP_NUMBER")})
                 .rows()) {
            // DATEDIFF gives the seconds since the answer was stored; anything within a minute
            // either way reads "now", so the row does not depend on timing.
            const QString when = qAbs(row.at(5).toInt()) < 60 ? QStringLiteral("now") : row.at(5).toText();
            rows.append(QStringList{row.at(0).toText(), row.at(1).toText(), row.at(2).toText(),
                                    row.at(3).toText(), row.at(4).toText(), when}
                            .join(QLatin1Char('|')));
        }
        return rows;
    }

private slots:
    void initTestCase() {
        m_session = std::make_unique<DriverSession>();
        QVERIFY(m_session->start());
        QVERIFY(m_session->bind(m_phone, kDriver));
    }
    void cleanupTestCase() { m_session.reset(); }
    // Runs before every row of every test, so the questions and answers of one row never reach the
    // next.
    void init() { folder().dispatcherExecute({QStringLiteral("DELETE FROM OPITUVANNYA_VODIY")}); }

    void openQuestions_data() {
        QTest::addColumn<QList<Question>>("questions");
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<QByteArray>("reply");

        const Question q4{4, QStringLiteral("Чи задоволені ви графіком?"), QString(), 0, QString()};
        const Question q9{9, QStringLiteral("Нічні зміни?"), QString(), 0, QString()};
        // Each listed question is its text in <#i> and its number in <Ni>, with i counting from 1,
        // followed by the count in KilPitan.
        const QByteArray only9 = "<ListTableOpituvan><#1>" + encoded(q9.text) +
                                 "</#1><N1>9</N1><KilPitan>1</KilPitan>"
                                 "</ListTableOpituvan>@";

        QTest::newRow("none") << QList<Question>() << QList<Answer>()
                              << QByteArray("<ListTableOpituvan><KilPitan>0</KilPitan></ListTableOpituvan>@");
        // Only this driver's answer, under his own name, hides q4.
        QTest::newRow("answered by this driver")
            << QList<Question>{q4, q9} << QList<Answer>{{4, kDriver, folder().driver(kDriver).name}} << only9;
        QTest::newRow("answered under another name")
            << QList<Question>{q4} << QList<Answer>{{4, kDriver, QStringLiteral("Інший Водій")}}
            << "<ListTableOpituvan><#1>" + encoded(q4.text) +
                   "</#1><N1>4</N1><KilPitan>1</KilPitan></ListTableOpituvan>@";
        Question closed = q4;
        closed.closed = true;
        QTest::newRow("closed") << QList<Question>{closed, q9} << QList<Answer>() << only9;
        // Inserted as 9 then 4, but listed as 4 then 9.
        QTest::newRow("two open") << QList<Question>{q9, q4} << QList<Answer>()
                                  << "<ListTableOpituvan><#1>" + encoded(q4.text) + "</#1><N1>4</N1><#2>" +
                                         encoded(q9.text) +
                                         "</#2><N2>9</N2><KilPitan>2</KilPitan></ListTableOpituvan>@";
    }
    void openQuestions() {
        QFETCH(QList<Question>, questions);
        QFETCH(QList<Answer>, answers);
        QFETCH(QByteArray, reply);
        put(questions, answers);
        QCOMPARE(ask("@LISTOPITUVAN@"), reply);
    }

    void question_data() {
        QTest::addColumn<Question>("question");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");

        const QByteArray threeChoices = "<#1>" + encoded(QStringLiteral("Так")) + "</#1><#2>" +
                                        encoded(QStringLiteral("Ні")) + "</#2><#3>" +
                                        encoded(QStringLiteral("Не знаю")) + "</#3>";
        const QString choices = QStringLiteral("[Так][Ні][Не знаю]");
        QTest::newRow("three choices, own answer")
            << Question{7, QStringLiteral("?"), QStringLiteral("+"), 3, choices} << QByteArray("@PITAN[7]@")
            << "<VidpovidTableOpituvan>" + threeChoices +
                   "<MyVidp>1</MyVidp><KilVidp>3</KilVidp></VidpovidTableOpituvan>@";
        QTest::newRow("count 0 lists none")
            << Question{7, QStringLiteral("?"), QStringLiteral("-"), 0, choices} << QByteArray("@PITAN[7]@")
            << QByteArray(
                   "<VidpovidTableOpituvan><MyVidp>0</MyVidp><KilVidp>0</KilVidp></VidpovidTableOpituvan>@");
        // With a count of 1, all three bracketed choices are still listed; KilVidp only repeats
        // the stored count.
        QTest::newRow("the brackets decide what is listed")
            << Question{7, QStringLiteral("?"), QString(), 1, choices} << QByteArray("@PITAN[7]@")
            << "<VidpovidTableOpituvan>" + threeChoices +
                   "<MyVidp>0</MyVidp><KilVidp>1</KilVidp></VidpovidTableOpituvan>@";
        // Once "x" is dropped, "А][]" reads as the choice "А" followed by an empty one.
        QTest::newRow("first character skipped, empty choice")
            << Question{7, QStringLiteral("?"), QString(), 2, QStringLiteral("xА][]")}
            << QByteArray("@PITAN[7]@")
            << "<VidpovidTableOpituvan><#1>" + encoded(QStringLiteral("А")) +
                   "</#1><#2></#2><MyVidp>0</MyVidp><KilVidp>2</KilVidp></VidpovidTableOpituvan>@";
        // An unknown question keeps MyVidp at 0 and leaves KilVidp empty.
        const QByteArray noQuestion =
            "<VidpovidTableOpituvan><MyVidp>0</MyVidp><KilVidp></KilVidp></VidpovidTableOpituvan>@";
        QTest::newRow("no such question") << Question{7, QStringLiteral("?"), QStringLiteral("+"), 3, choices}
                                          << QByteArray("@PITAN[8]@") << noQuestion;
        // A number past the 32-bit int range still gets the unknown-question reply here, while the
        // same number in an answer request is an error.
        QTest::newRow("number beyond any question")
            << Question{7, QStringLiteral("?"), QStringLiteral("+"), 3, choices}
            << QByteArray("@PITAN[99999999999]@") << noQuestion;
    }
    void question() {
        QFETCH(Question, question);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        put({question});
        QCOMPARE(ask(request), reply);
    }

    void answer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("stored");

        // The answer column is what the terminal sends between the braces; stored is the
        // OP_TEXT_VID expected.
        QTest::newRow("plain") << terminalText(QStringLiteral("Так")) << QStringLiteral("Так");
        const QString longAnswer = QString(100, QLatin1Char('a')) + QString(50, QLatin1Char('b'));
        // Of 150 characters, only the first 100 are stored.
        QTest::newRow("150 characters") << terminalText(longAnswer) << longAnswer.left(100);
        const QString quoted = QStringLiteral("Скажу 'так' і \"ні\"");
        QTest::newRow("quotes") << terminalText(quoted) << quoted;
        // Bytes that do not decode still make an answer row, with an empty text.
        QTest::newRow("not Base64") << QByteArray("!!") << QString();
        // The limit counts the characters stored, not the bytes sent nor the halves of an emoji.
        const QString longTyped = QString(150, QChar(u'є'));
        // 150 'є' take 300 bytes in UTF-8, yet exactly 100 characters are stored.
        QTest::newRow("150 characters typed in UTF-8") << terminalUtf8Text(longTyped) << longTyped.left(100);
        // 98 letters, the emoji and "b" make 100 characters, so nothing is cut; the emoji is
        // stored as '?'.
        QTest::newRow("emoji within the limit")
            << terminalUtf8Text(QString(98, QLatin1Char('a')) + QStringLiteral("🙂b"))
            << QString(98, QLatin1Char('a')) + QStringLiteral("?b");
        addTypedTextRows();
    }
    void answer() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, stored);
        put({{4, QStringLiteral("Перше"), QString(), 0, QString()},
             {9, QStringLiteral("Друге"), QString(), 0, QString()}});

        // The answer sends nothing; the question is gone from the list behind it.
        QCOMPARE(ask("@VidVid[(9){" + answer + "}]@@LISTOPITUVAN@"),
                 "<ListTableOpituvan><#1>" + encoded(QStringLiteral("Перше")) +
                     "</#1><N1>4</N1><KilPitan>1</KilPitan></ListTableOpituvan>@");
        // The stored row: question 9, callsign 11, the driver's own name, the answer text, a count
        // of 0 and a time of now.
        QCOMPARE(answerRows(), QStringList{QStringLiteral("9|11|") + driverName() + QLatin1Char('|') +
                                           stored + QStringLiteral("|0|now")});
    }

    // Requests whose question number is no number end without a reply and without a row.
    void badNumbers_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("question, letters") << QByteArray("@PITAN[abc]@");
        QTest::newRow("question, empty") << QByteArray("@PITAN[]@");
        // Text after the number makes the request fail as a whole; it is not read as an answer to
        // 9.
        QTest::newRow("answer, letters")
            << "@VidVid[(9 OR 1=1){" + terminalText(QStringLiteral("Так")) + "}]@";
        // Unlike PITAN with the same number, which gets a reply, an answer to it ends in an error.
        QTest::newRow("answer, beyond any question")
            << "@VidVid[(99999999999){" + terminalText(QStringLiteral("Так")) + "}]@";
    }
    void badNumbers() {
        QFETCH(QByteArray, request);
        put({{9, QStringLiteral("Друге"), QString(), 0, QString()}});
        const int errorsBefore = int(m_session->op().errors.size());
        // Sent without ask(), since no reply is expected to count.
        m_phone.send(request);
        // The failed request is shown to the operator, without a reply; the next one is served.
        QVERIFY(QTest::qWaitFor([&] { return m_session->op().errors.size() > errorsBefore; }));
        // Question 9 still being listed shows that no answer was taken for it.
        QCOMPARE(ask("@LISTOPITUVAN@"), "<ListTableOpituvan><#1>" + encoded(QStringLiteral("Друге")) +
                                            "</#1><N1>9</N1><KilPitan>1</KilPitan></ListTableOpituvan>@");
        QCOMPARE(answerRows(), QStringList());
        // Each bad request leaves exactly one error.
        QCOMPARE(m_session->op().errors.size(), errorsBefore + 1);
    }
};

QTEST_GUILESS_MAIN(PollsTest)
#include "test_polls.moc"
