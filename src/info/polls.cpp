/*
 * Serves driver polls from OPITUVANNYA_VODIY, where questions are rows with status 'Z' and answers
 * are rows with status 'V' that point at their question through OP_MAIN_NUM. sendOpenPolls lists
 * the open questions the driver has not answered, sendPollQuestion sends one question's choices,
 * and storePollAnswer inserts an answer row. Question numbers are read from the request text
 * through statementNumber.
 */
#include "info/polls.h"

#include "core/data_module.h"
#include "core/date_time_text.h"
#include "core/db/db_error.h"
#include "core/integer_text.h"
#include "core/quoted_text.h"
#include "core/service_error.h"
#include "net/protocol_text.h"
#include "net/request_context.h"

#include <QDateTime>

namespace taxi {

using net::element;

namespace {

// OP_TEXT_VID holds no more.
constexpr int kAnswerLength = 100;

// numbered("#", 3, v) gives the element tagged "#3".
QString numbered(const QString& tag, int n, const QString& value) {
    return element(tag + QString::number(n), value);
}

// The choices of a template "[" choice "]" ... as numbered items. Each choice runs from the character
// after the first one (the "[", whatever it is) to the next "]".
QString choiceItems(const net::RequestContext& context, QString choices) {
    QString items;
    int n = 0;
    // Each pass takes one choice and removes everything up to and including its ']'; text after
    // the last ']' is ignored. "[yes][no]" gives #1 yes and #2 no. A ']' at position 0 or 1, as in
    // "[]", gives an empty choice.
    while (choices.contains(QLatin1Char(']'))) {
        const qsizetype close = choices.indexOf(QLatin1Char(']'));
        const QString choice = close > 1 ? choices.mid(1, close - 1) : QString();
        items += numbered(QStringLiteral("#"), ++n, context.encodeText(choice));
        choices.remove(0, close + 1);
    }
    return items;
}

} // namespace

void sendOpenPolls(const net::RequestContext& context) {
    const net::PortSlot& slot = context.slot();
    // Leaves out closed questions and those with a 'V' row for both this callsign and this driver
    // name. The same driver under another callsign sees the question again.
    const db::ResultSet questions = context.services.data.dispatcherSql.select(
        {QStringLiteral("SELECT OP_NUMBER, OP_PITANNYA FROM OPITUVANNYA_VODIY"),
         QStringLiteral("WHERE (OP_STATUS = 'Z')"), QStringLiteral(" AND (OP_DATATIME_CLOSE IS NULL)"),
         QStringLiteral(
             " AND (OP_NUMBER NOT IN (SELECT OP_MAIN_NUM FROM OPITUVANNYA_VODIY WHERE ((OP_STATUS = 'V') "
             "AND (OP_POZ = ?) AND (PO_FIO_VODIY = ?))))"),
         QStringLiteral("ORDER BY OP_NUMBER")},
        {slot.callsign, slot.driverName});
    QString reply = QStringLiteral("<ListTableOpituvan>");
    int n = 0;
    for (const db::Row& question : questions.rows()) {
        ++n;
        // Each question gives two items with the same n: its encoded text as "#n" and its number,
        // not encoded, as "Nn".
        reply += numbered(QStringLiteral("#"), n,
                          context.encodeText(question[QStringLiteral("OP_PITANNYA")].toText()));
        reply += numbered(QStringLiteral("N"), n, question[QStringLiteral("OP_NUMBER")].toText());
    }
    reply += element(QStringLiteral("KilPitan"), QString::number(n));
    context.reply(reply + QStringLiteral("</ListTableOpituvan>"));
}

void sendPollQuestion(const net::RequestContext& context) {
    const QString& request = context.request.text;
    // Drops the first seven and the last two characters. A request of nine characters or fewer
    // gives no number, so the query is skipped and the reply is the empty one.
    const QString numberText = request.size() > 9 ? request.mid(7, request.size() - 9) : QString();
    const std::optional<int> number = statementNumber(numberText);
    const db::ResultSet questions =
        number
            ? context.services.data.dispatcherSql.select(
                  {QStringLiteral("SELECT OP_NUMBER, OP_PITANNYA, OP_SV, OP_KIL_VIDP, OP_TEXT_SHABL_VID FROM "
                                  "OPITUVANNYA_VODIY"),
                   QStringLiteral("WHERE (OP_STATUS = 'Z') AND (OP_NUMBER = ?)")},
                  {*number})
            : db::ResultSet();

    QString reply = QStringLiteral("<VidpovidTableOpituvan>");
    QString ownAnswer = QStringLiteral("0");
    // A question that does not exist still gets its answer, with the count left empty.
    QString choiceCount;
    if (!questions.isEmpty()) {
        const db::Row& question = questions.first();
        const db::Field& count = question[QStringLiteral("OP_KIL_VIDP")];
        // Choices are sent only when OP_KIL_VIDP is nonzero, but KilVidp below always carries the
        // stored text of that count.
        if (count.toInt() != 0)
            reply += choiceItems(context, question[QStringLiteral("OP_TEXT_SHABL_VID")].toText());
        // MyVidp becomes 1 only when OP_SV is exactly '+'.
        if (question[QStringLiteral("OP_SV")].toText() == QStringLiteral("+"))
            ownAnswer = QStringLiteral("1");
        choiceCount = count.toText();
    }
    reply += element(QStringLiteral("MyVidp"), ownAnswer);
    reply += element(QStringLiteral("KilVidp"), choiceCount);
    context.reply(reply + QStringLiteral("</VidpovidTableOpituvan>"));
}

void storePollAnswer(const net::RequestContext& context) {
    DataModule& data = context.services.data;
    const net::PortSlot& slot = context.slot();
    const QString numberText =
        net::copyBetween(context.request.text, QStringLiteral("("), QStringLiteral(")"));
    const std::optional<int> number = statementNumber(numberText);
    // The throw comes before the insert, so a bad number writes no row.
    if (!number) // no question's number, and no answer row can point at it
        throw MalformedRequest(
            QStringLiteral("'%1' is out of range for a question number").arg(quotedForOperator(numberText)));
    // The answer is the text copyBetween takes between '{' and '}', decoded, then cut to 100
    // characters below.
    const QString answer =
        net::decodeText(net::copyBetween(context.request.text, QStringLiteral("{"), QStringLiteral("}")));

    // The MAX+1 number is taken over the whole table, so questions and answers share one sequence.
    // Answer rows store 0 for OP_KIL_VIDP.
    data.dispatcherSql.execute(
        {QStringLiteral("INSERT INTO OPITUVANNYA_VODIY"),
         QStringLiteral(
             "(OP_NUMBER, OP_STATUS, OP_MAIN_NUM, OP_DATATIME_ANSWER, OP_POZ, PO_FIO_VODIY, OP_TEXT_VID, "
             "OP_KIL_VIDP)"),
         QStringLiteral("VALUES (IIF((select MAX(OP_NUMBER) from OPITUVANNYA_VODIY) IS NULL, 1, (select "
                        "MAX(OP_NUMBER) from OPITUVANNYA_VODIY)+1), "),
         QStringLiteral("    'V', "), QStringLiteral("    ?, "), QStringLiteral("    ?, "),
         QStringLiteral("    ?, "), QStringLiteral("    ?, "), QStringLiteral("    ?, 0) ")},
        {*number, databaseTimestamp(QDateTime::currentDateTime()), slot.callsign, slot.driverName,
         answer.left(kAnswerLength)});
}

} // namespace taxi
