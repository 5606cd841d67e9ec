// Round trips to the dispatcher database and commits (each a forced write on the server) that one terminal
// request costs, for every command word of the terminal protocol, and for the "@PZ7@" and "@S@" pair.
//
// Runs the whole service in this process on the demo city (the dispatcher database on the local server,
// reached directly as the operators run it), with every journal switch on and the order flow open to the
// terminals. Driver 11's terminal logs in on the main port, connects to his own port over real TCP and goes
// through a session in which each request makes sense where it comes: the main menu, his status, the stand
// table, a registration at a stand, the order flow, an order of the flow applied for, accepted, reported on
// and completed, a second one applied for and refused, a pick-up, an alarm, the other menus, the news, his
// messages, the day's report, a poll read and answered, a complaint, an outdated terminal's request,
// leaving the air and closing the port, then hanging up. The session runs twice: the first pass prepares
// the statements, the second gives the figures (the first pass's round trips are shown beside them).
//
// A request is measured by the data layer's counts of the service's calls (core/db/server_calls.h), read
// before it is sent and once the service has handled it and then made no call for the settle time: what its
// commits set off through the database's events (the stand table rebuilt, an offer passed on) counts with
// it, and so do requests that are not answered. The main timer is stopped once the service has started, so
// no tick runs in between; an idle stretch (2 s) measured before the first pass must count nothing. The one
// request that leaves work to a tick, "@VDZ@" (the refused offer is taken back by the tick's time-out
// pass), gets a row of its own for that: a tick run by hand after it, less an idle tick run by hand right
// before it.
//
//   round_trips [--settle-ms 250] [--smoke] [--check] [--max-pair-round-trips N] [--max-pair-commits N]
//
// --smoke makes one pass (its "@PZ7@" and "@S@" pair comes after both were used once), settles for 50 ms
// and idles for 0.5 s instead of 2 s. --check exits 1 when the pair takes more round trips or commits than
// the limits given. A run that could not be made (the terminal not bound, a request not handled or not
// answered as expected, the idle stretch not idle) exits 2.

#include "app/service.h"
#include "app/terminal_commands.h"
#include "bench/bench_arguments.h"
#include "bench/run_until.h"
#include "core/db/server_calls.h"
#include "core/setting_definitions.h"
#include "core/text_codec.h"
#include "net/connection_service.h"
#include "net/listener.h"
#include "support/driver_session.h"
#include "support/fake_terminal.h"
#include "support/metrics_page.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

using namespace taxi;
using namespace taxi::bench;
using Ms = std::chrono::milliseconds;

namespace {

constexpr int kDriver = 11;
constexpr int kMostPasses = 2;
constexpr Ms kHandledLimit{20000};
const QByteArray kOfferNotice = "<Action>RefleshDataZam</Action>";

// What the service asked of its two databases: the dispatcher database over the network (the round trips)
// and its own TAXI_GPRS.FDB, opened in this process.
struct Calls {
    db::ServerCalls dispatcher;
    db::ServerCalls own;

    Calls& operator-=(const Calls& less) {
        dispatcher -= less.dispatcher;
        own -= less.own;
        return *this;
    }
    friend Calls operator-(Calls a, const Calls& b) { return a -= b; }
    bool operator==(const Calls&) const = default;
    bool isEmpty() const { return *this == Calls{}; }
};

// Whether every count of the one is at least that of the other.
bool covers(const db::ServerCalls& more, const db::ServerCalls& less) {
    return more.transactionStarts >= less.transactionStarts && more.prepares >= less.prepares &&
           more.executes >= less.executes && more.cursors >= less.cursors && more.fetches >= less.fetches &&
           more.commits >= less.commits && more.rollbacks >= less.rollbacks && more.other >= less.other;
}

// One row of the table: a request (or what a terminal does besides), and its calls in each pass.
struct Measured {
    int commandRow = -1; // in the command table; -1 for what is not a request
    QString label;       // the request as sent (typed text shown as text), or what happened
    Calls passes[kMostPasses];
};

// Free text as the terminal sends what the driver typed: Base64 of its UTF-8.
QByteArray typed(const QString& text) {
    return text.toUtf8().toBase64();
}

QString breakdown(const db::ServerCalls& calls) {
    return QStringLiteral("%1 / %2 / %3 / %4 / %5 / %6 / %7")
        .arg(calls.transactionStarts)
        .arg(calls.prepares)
        .arg(calls.executes)
        .arg(calls.fetches)
        .arg(calls.commits)
        .arg(calls.rollbacks)
        .arg(calls.other);
}

QString ownCalls(const db::ServerCalls& calls) {
    return calls.roundTrips() == 0 ? QStringLiteral("–")
                                   : QStringLiteral("%1 (%2)").arg(calls.roundTrips()).arg(calls.commits);
}

class RoundTrips {
public:
    explicit RoundTrips(Ms settle) : m_settle(settle) {}

    // Starts the service on the demo city and stops its main timer; false when it does not distribute.
    bool start() {
        const QString news = QDir(m_session.folder().path()).filePath(QStringLiteral("NEWS.TXT"));
        QFile newsFile(news);
        if (!newsFile.open(QIODevice::WriteOnly) ||
            newsFile.write(toWin1251(QStringLiteral("З понеділка діє новий тариф по місту.\r\n"))) < 0)
            throw std::runtime_error("cannot write NEWS.TXT");
        newsFile.close();
        const QString on = QStringLiteral("1");
        test::IniLines settings{
            {QStringLiteral("SHLYAH_BAZA/SERVER"), QStringLiteral("localhost:")},
            {QStringLiteral("GPRS_TAXI/NAME_STOYANKA"), QStringLiteral("СТОЯНКА")},
            {QStringLiteral("GPRS_TAXI/FILE_NEWS"), news},
            {QStringLiteral("GPRS_TAXI/DOST_OPITUVANNYA"), on},
            // Long enough that no offer times out on its own while the session goes on.
            {QStringLiteral("GPRS_TAXI/CHAS_ZN_SEK"), QStringLiteral("600")},
            {QStringLiteral("SET_POTOK/LIST_READ_ONLY"), QStringLiteral("0")},
        };
        // Every journal switch on: each request pays for everything it can write.
        for (const SettingDefinition& definition : settingDefinitions()) {
            if (definition.section == sections::SET_DYI_VODIY && definition.kind == SettingKind::Switch)
                settings.insert(definition.section + QLatin1Char('/') + definition.key, on);
        }
        if (!m_session.start(settings))
            return false;
        service().timer1.stop();
        return true;
    }

    // Measures a stretch of that length in which nothing is sent, once what the start set off through the
    // database's events has settled: with the main timer stopped, nothing.
    Calls idle(Ms length) {
        settle();
        const Calls before = calls();
        runUntil([] { return false; }, length);
        return calls() - before;
    }

    void pass(int index) {
        m_pass = index;
        const test::DemoDriver& driver = m_session.folder().driver(kDriver);
        net::Listener& listener = m_session.listenerOf(kDriver);

        // The login on the main port opens his port; the connection to it binds the terminal.
        const QString login = QStringLiteral("@OC(%1)[%2]@").arg(driver.port).arg(driver.password);
        record(commandRowOf(login), login, [&] {
            return measure(
                [&] {
                    test::sendLogin(m_session.folder().mainPort(), driver.port, driver.password);
                    expect(runUntil([&] { return listener.isListening(); }, kHandledLimit),
                           "the login opened no port");
                },
                1);
        });
        record(-1, QStringLiteral("(the terminal connects to its port)"), [&] {
            return measure(
                [&] {
                    expect(m_phone.connectTo(driver.port, int(kHandledLimit.count())),
                           "the terminal could not connect to its port");
                    expect(runUntil([&] { return listener.connectionCount() == 1; }, kHandledLimit),
                           "the port did not take the terminal");
                },
                0);
        });

        request("@MENUMAIN@");
        request("@PZ7@", "<DataClient>");
        request("@S@", "<DataOnParking>");
        record(-1, QStringLiteral("@PZ7@ and @S@, each after the answer to the last"), [&] {
            return measure(
                [&] {
                    const double before = handled();
                    m_phone.send("@PZ7@");
                    expect(runUntil([&] { return handled() > before; }, kHandledLimit), "@PZ7@ not handled");
                    m_phone.send("@S@");
                },
                2);
        });
        request("@inSTOYNKA[<2>]@");
        expect(!slot().standName.isEmpty() && slot().standName != QStringLiteral("[]{}"),
               "the registration at a stand did not take");
        request("@MENUSTOYANKI@");
        request("@MENUPOTIK@");
        const QList<int> flow = orderNumbers(request("@LNZ@", "<DataPotik>"));
        expect(flow.size() >= 2, "the order flow has fewer than two orders");

        // An order of the flow: applied for, offered (the offer's notice comes through the database's event),
        // accepted, reported on and completed.
        request(QStringLiteral("@VVZ[%1]@").arg(flow.at(0)).toLatin1(), kOfferNotice, true,
                QStringLiteral("@VVZ[n]@, n the first order of the flow"));
        expect(slot().orderNumber == flow.at(0), "the order applied for was not offered");
        request("@PRZ@");
        request("@ZVIN(1)@");
        request("@ZABRPAS(1)@");
        request("@ZAPIZNZAM(5)@");
        request("@ZKZ@");
        expect(slot().orderNumber == 0, "the completed order is still held");

        // A second one applied for (again from a stand) and refused; the tick's time-out pass takes it back.
        request("@inSTOYNKA[<2>]@", {}, false);
        request(QStringLiteral("@VVZ[%1]@").arg(flow.at(1)).toLatin1(), kOfferNotice, false);
        expect(slot().orderNumber == flow.at(1), "the second order applied for was not offered");
        Calls idleTick;
        record(-1, QStringLiteral("(a tick run by hand, the offer waiting)"), [&] {
            idleTick = measure([&] { service().timer1.tick(); }, 0);
            return idleTick;
        });
        request("@VDZ@");
        record(-1, QStringLiteral("(the next tick takes the refused offer back; an idle tick subtracted)"),
               [&] {
                   const Calls tick = measure([&] { service().timer1.tick(); }, 0);
                   expect(covers(tick.dispatcher, idleTick.dispatcher) && covers(tick.own, idleTick.own),
                          "the tick after the refusal did less than an idle one");
                   return tick - idleTick;
               });
        expect(slot().orderNumber == 0, "the refused order was not taken back");

        request("@PD(00007)@");
        request("@SOS@");
        for (const char* menu : {"@MENUOPITUVAN@", "@MENUPIDSADKA@", "@MENUNEWS@", "@MENUZVIT@"})
            request(menu);
        request("@NEWS@", "<DataNews>");
        request("@OSOBPOV@", "<DataPersonalMsg>");
        request("@OSOBPOVREADE@");
        request("@ZVIT@", "<ZVIT>");
        request("@LISTOPITUVAN@", "<ListTableOpituvan>");
        request("@PITAN[1]@", "<VidpovidTableOpituvan>");
        request("@VidVid[(1){" + typed(QStringLiteral("Так")) + "}]@", {}, true,
                QStringLiteral("@VidVid[(1){Так}]@"));
        request("@SKARGA(" + typed(QStringLiteral("Диспетчеру")) + "~" +
                    typed(QStringLiteral("Під'їзд на Соборній, 14 зачинений")) + ")@",
                {}, true, QStringLiteral("@SKARGA(Диспетчеру~Під'їзд на Соборній, 14 зачинений)@"));
        request("@PZ3@", "<NumZam>-1</NumZam>");
        request("@EXIT@");
        request("@CLOSE@");
        record(-1, QStringLiteral("(the terminal hangs up)"), [&] {
            return measure(
                [&] {
                    m_phone.disconnect();
                    expect(runUntil([&] { return listener.connectionCount() == 0; }, kHandledLimit),
                           "the service did not see the terminal go");
                },
                0);
        });
    }

    const QList<Measured>& rows() const { return m_rows; }

private:
    Service& service() { return m_session.service(); }
    net::PortSlot& slot() { return m_session.slotOf(kDriver); }

    static void expect(bool condition, const char* what) {
        if (!condition)
            throw std::runtime_error(what);
    }

    Calls calls() {
        return {service().data.dispatcherDb.serverCalls(), service().data.settingsDb.serverCalls()};
    }

    // The requests the service has handled so far, whichever port they came on.
    double handled() {
        return test::seriesValue(test::metricsPage(service().metrics),
                                 QStringLiteral("taxi_gprs_request_duration_seconds_count"));
    }

    // The calls from the action's start until the service has handled that many requests more and then made
    // none for the settle time.
    Calls measure(const std::function<void()>& action, int requests) {
        const Calls before = calls();
        const double handledBefore = handled();
        action();
        expect(runUntil([&] { return handled() >= handledBefore + requests; }, kHandledLimit),
               "a request was not handled");
        settle();
        return calls() - before;
    }

    // Runs the service until it has made no call for the settle time.
    void settle() {
        for (Calls seen = calls();;) {
            runUntil([] { return false; }, m_settle);
            const Calls now = calls();
            if (now == seen)
                return;
            seen = now;
        }
    }

    // Sends the request on the driver's port and measures it; the bytes that came back must hold the
    // expected text (when one is given). Returns them.
    QByteArray request(const QByteArray& text, const QByteArray& expected = {}, bool recorded = true,
                       const QString& shown = {}) {
        const qsizetype from = m_phone.received().size();
        const Calls made = measure([&] { m_phone.send(text); }, 1);
        const QByteArray reply = m_phone.received().mid(from);
        if (!expected.isEmpty() && !reply.contains(expected)) {
            throw std::runtime_error("no " + expected.toStdString() + " in what " + text.toStdString() +
                                     " brought back: " + reply.left(200).toStdString());
        }
        if (recorded)
            record(commandRowOf(QString::fromLatin1(text)),
                   shown.isEmpty() ? QString::fromLatin1(text) : shown, [&] { return made; });
        return reply;
    }

    void record(int commandRow, const QString& label, const std::function<Calls()>& measured) {
        const Calls made = measured();
        auto row =
            std::find_if(m_rows.begin(), m_rows.end(), [&](const Measured& m) { return m.label == label; });
        if (row == m_rows.end()) {
            m_rows.append({commandRow, label, {}});
            row = m_rows.end() - 1;
        }
        row->passes[m_pass] = made;
        std::printf("pass %d: %-70s %3llu round trips, %llu commits\n", m_pass + 1, qPrintable(label),
                    static_cast<unsigned long long>(made.dispatcher.roundTrips()),
                    static_cast<unsigned long long>(made.dispatcher.commits));
        std::fflush(stdout);
    }

    // The row of the command table that handles the request first, as the dispatcher names it.
    static int commandRowOf(const QString& request) {
        const net::CommandTable& table = terminalCommands();
        for (qsizetype i = 0; i < table.size(); ++i) {
            if (table.at(i).handler && table.at(i).matches(request))
                return int(i);
        }
        return -1;
    }

    // The numbers of the orders in a "@LNZ@" reply (<N1>…</N1>, <N2>…</N2>, …), in order.
    static QList<int> orderNumbers(const QByteArray& reply) {
        QList<int> numbers;
        static const QRegularExpression number(QStringLiteral("<N(\\d+)>(\\d+)</N\\1>"));
        for (const QRegularExpressionMatch& match : number.globalMatch(QString::fromLatin1(reply)))
            numbers.append(match.captured(2).toInt());
        return numbers;
    }

    const Ms m_settle;
    test::DriverSession m_session;
    test::FakeTerminal m_phone;
    QList<Measured> m_rows;
    int m_pass = 0;
};

QString commandWords(const net::Command& command) {
    return command.texts.join(QLatin1Char(' '));
}

QString escaped(QString text) {
    return text.replace(QLatin1Char('|'), QStringLiteral("\\|"));
}

} // namespace

int main(int argc, char* argv[]) {
    return benchMain(argc, argv, "round_trips", [](const BenchArguments& arguments) {
        const Ms settle(arguments.number(QStringLiteral("--settle-ms"), arguments.smoke() ? 50 : 250));
        const Ms idleStretch(arguments.smoke() ? 500 : 2000);
        const int passes = arguments.smoke() ? 1 : kMostPasses;
        const bool check = arguments.check();
        // 0: no limit given.
        const int maxPairRoundTrips = arguments.number(QStringLiteral("--max-pair-round-trips"), 0);
        const int maxPairCommits = arguments.number(QStringLiteral("--max-pair-commits"), 0);
        if (check && maxPairRoundTrips == 0 && maxPairCommits == 0)
            throw std::invalid_argument("--check needs --max-pair-round-trips or --max-pair-commits");

        RoundTrips bench(settle);
        if (!bench.start())
            return 2;
        const Calls idle = bench.idle(idleStretch);
        std::printf(
            "idle for %lld ms with the main timer stopped (start / prepare / execute / fetch / commit / "
            "rollback / other): %s on the dispatcher database, %s on TAXI_GPRS.FDB\n",
            static_cast<long long>(idleStretch.count()), qPrintable(breakdown(idle.dispatcher)),
            qPrintable(breakdown(idle.own)));
        if (!idle.isEmpty()) {
            std::fprintf(stderr,
                         "round_trips: the service was not idle; the figures would not be its requests'\n");
            return 2;
        }
        for (int pass = 0; pass < passes; ++pass)
            bench.pass(pass);

        // The table: the command table's rows in its order, then the pair and what is not a request.
        const net::CommandTable& table = terminalCommands();
        QList<const Measured*> ordered;
        bool everyRowMeasured = true;
        for (qsizetype i = 0; i < table.size(); ++i) {
            const qsizetype before = ordered.size();
            for (const Measured& row : bench.rows()) {
                if (row.commandRow == int(i))
                    ordered.append(&row);
            }
            if (ordered.size() == before && table.at(i).handler) {
                std::printf("not measured: %s\n", qPrintable(commandWords(table.at(i))));
                everyRowMeasured = false;
            }
        }
        const Measured* pair = nullptr;
        for (const Measured& row : bench.rows()) {
            if (row.commandRow == -1)
                ordered.append(&row);
            if (row.label.startsWith(QLatin1String("@PZ7@ and @S@")))
                pair = &row;
        }

        std::printf(
            "\nRound trips to the dispatcher database and its commits per request, %s, settle %lld ms\n\n",
            qPrintable(QDate::currentDate().toString(Qt::ISODate)), static_cast<long long>(settle.count()));
        const bool firstTimeShown = passes > 1;
        std::printf(
            "| command word | request sent | round trips | commits | start / prepare / execute / fetch / "
            "commit / rollback / other | TAXI_GPRS.FDB calls (commits) |%s\n",
            firstTimeShown ? " round trips, first time |" : "");
        std::printf("|---|---|---:|---:|---|---|%s\n", firstTimeShown ? "---:|" : "");
        for (const Measured* row : ordered) {
            const Calls& steady = row->passes[passes - 1];
            const QString word = row->commandRow >= 0 ? commandWords(table.at(row->commandRow)) : QString();
            const QString firstTime =
                firstTimeShown ? QStringLiteral(" %1 |").arg(row->passes[0].dispatcher.roundTrips())
                               : QString();
            std::printf("| %s | %s | %llu | %llu | %s | %s |%s\n", qPrintable(escaped(word)),
                        qPrintable(escaped(row->label)),
                        static_cast<unsigned long long>(steady.dispatcher.roundTrips()),
                        static_cast<unsigned long long>(steady.dispatcher.commits),
                        qPrintable(breakdown(steady.dispatcher)), qPrintable(ownCalls(steady.own)),
                        qPrintable(firstTime));
        }
        if (!pair || !everyRowMeasured)
            return 2;
        const quint64 pairRoundTrips = pair->passes[passes - 1].dispatcher.roundTrips();
        const quint64 pairCommits = pair->passes[passes - 1].dispatcher.commits;
        std::printf("\npair: %llu round trips, %llu commits\n",
                    static_cast<unsigned long long>(pairRoundTrips),
                    static_cast<unsigned long long>(pairCommits));
        if (!check)
            return 0;
        bool failed = false;
        if (maxPairRoundTrips > 0 && pairRoundTrips > quint64(maxPairRoundTrips)) {
            std::printf("FAILED: the pair takes %llu round trips, more than %d\n",
                        static_cast<unsigned long long>(pairRoundTrips), maxPairRoundTrips);
            failed = true;
        }
        if (maxPairCommits > 0 && pairCommits > quint64(maxPairCommits)) {
            std::printf("FAILED: the pair takes %llu commits, more than %d\n",
                        static_cast<unsigned long long>(pairCommits), maxPairCommits);
            failed = true;
        }
        return failed ? 1 : 0;
    });
}
