/*
 * Tests NmcliNetworkLink against a shell script named nmcli that initTestCase puts first on PATH,
 * so each command the link starts can be read back from files the script leaves in its directory.
 * Before every case init removes those files, so a test that waits for one is waiting for the run
 * it caused. The script writes "arguments" and "input" through ".part" files and renames them only
 * at the end, so a test that sees "input" also finds "arguments" complete. The cases cover the
 * dial command and the password fed on standard input, how device lines turn into a state, running
 * with no nmcli at all, and InternetKeeper driven through MainTimer ticks while every nmcli run
 * takes 2 s.
 */
#include "core/data_module.h"
#include "core/event_runner.h"
#include "core/main_timer.h"
#include "core/settings.h"
#include "push/internet_keeper.h"
#include "push/nmcli_network_link.h"
#include "support/scripted_operator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace taxi;

namespace {

// Stands in for nmcli, first on the PATH: records its arguments and what it read on its standard input,
// answers a device query with the lines of the file "devices", takes as many seconds as the file "delay"
// says, and notes in "runs" when each run starts and ends.
const char kFakeNmcli[] = R"sh(#!/bin/sh
here=$(dirname "$0")
echo "start $1" >> "$here/runs"
[ -f "$here/delay" ] && sleep "$(cat "$here/delay")"
printf '%s\n' "$@" > "$here/arguments.part"
cat > "$here/input.part"
mv "$here/arguments.part" "$here/arguments"
mv "$here/input.part" "$here/input"
[ -f "$here/devices" ] && cat "$here/devices"
echo "end $1" >> "$here/runs"
exit 0
)sh";

// A file that cannot be opened reads as an empty array, so a record the script has not written yet
// compares as empty instead of stopping the test.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class NmcliNetworkLinkTest : public QObject {
    Q_OBJECT

private:
    // Holds the script and every record it writes; it lives as long as the test object, so the
    // directory prepended to PATH stays valid for all cases.
    QTemporaryDir m_bin;
    // PATH as it was before initTestCase prepended the script's directory; cleanupTestCase puts it
    // back.
    QByteArray m_path;

    QString binFile(const char* name) const { return m_bin.filePath(QString::fromLatin1(name)); }
    // QVERIFY returns from this void helper when the file cannot be opened, so the case is marked
    // failed and nothing is written.
    void writeFile(const char* name, const QByteArray& text) {
        QFile file(binFile(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Each line is "start X" or "end X", where X is the script's first argument: "-t" for a state
    // query and "connection" for a dial.
    QStringList runs() const {
        return QString::fromUtf8(contents(binFile("runs"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase() {
        QFile script(binFile("nmcli"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(kFakeNmcli);
        script.close();
        // Without the owner's execute bit, looking up nmcli on PATH would not run this script.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_path = qgetenv("PATH");
        // Prepended, so this directory is searched before any directory holding a real nmcli; ':'
        // is the PATH separator.
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }
    // Runs before every case and every data row; with no "delay" or "devices" file the script
    // answers at once and prints no device lines.
    void init() {
        for (const char* name : {"arguments", "input", "devices", "delay", "runs"})
            QFile::remove(binFile(name));
    }

    // The user name "abonent" never reaches nmcli in any row; with credentials the command gains
    // passwd-file /dev/stdin, and the password goes to standard input once for each of three
    // setting names, one per line, even when it is empty.
    void dialling_data() {
        QTest::addColumn<bool>("withCredentials");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        const QStringList up{QStringLiteral("connection"), QStringLiteral("up"), QStringLiteral("id"),
                             QStringLiteral("Київстар 3G")};
        QTest::newRow("entry alone") << false << QStringLiteral("s3cret word") << up << QByteArray();
        QTest::newRow("password on the standard input")
            << true << QStringLiteral("s3cret word")
            << (up + QStringList{QStringLiteral("passwd-file"), QStringLiteral("/dev/stdin")})
            << QByteArray(
                   "gsm.password:s3cret word\ncdma.password:s3cret word\npppoe.password:s3cret word\n");
        QTest::newRow("empty password")
            << true << QString()
            << (up + QStringList{QStringLiteral("passwd-file"), QStringLiteral("/dev/stdin")})
            << QByteArray("gsm.password:\ncdma.password:\npppoe.password:\n");
    }
    void dialling() {
        QFETCH(bool, withCredentials);
        QFETCH(QString, password);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        NmcliNetworkLink link;
        link.dial({QStringLiteral("Київстар 3G"), withCredentials, QStringLiteral("abonent"), password});
        // Waiting for "input" is enough, because the script renames "arguments" into place just
        // before it.
        QTRY_VERIFY(QFile::exists(binFile("input")));
        const QString recorded = QString::fromUtf8(contents(binFile("arguments")));
        QCOMPARE(recorded.split(QLatin1Char('\n'), Qt::SkipEmptyParts), arguments);
        // The password must reach nmcli only through standard input, never as a command-line
        // argument.
        if (!password.isEmpty())
            QVERIFY(!recorded.contains(password));
        QCOMPARE(contents(binFile("input")), input);
        // The dialling process is let go once it ends.
        QTRY_COMPARE(link.findChildren<QObject*>().size(), 0);
    }

    // Each devices line is TYPE:STATE. In these rows gsm sets Modem, while ethernet and wifi set
    // Lan, and "both" ORs the two flags. A connected loopback counts for nothing, and a device
    // that is still "connecting (prepare)" is not connected.
    void connectedState_data() {
        QTest::addColumn<QByteArray>("devices");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("flags");
        QTest::newRow("nothing connected")
            << QByteArray("ethernet:disconnected\nwifi:unavailable\n") << false << 0;
        QTest::newRow("loopback does not count")
            << QByteArray("loopback:connected (externally)\n") << false << 0;
        QTest::newRow("wired") << QByteArray("ethernet:connected\nloopback:connected (externally)\n") << true
                               << int(NetworkLink::Lan);
        QTest::newRow("modem") << QByteArray("gsm:connected\nwifi:disconnected\n") << true
                               << int(NetworkLink::Modem);
        QTest::newRow("both") << QByteArray("gsm:connected\nwifi:connected\n") << true
                              << int(NetworkLink::Modem | NetworkLink::Lan);
        QTest::newRow("still connecting") << QByteArray("gsm:connecting (prepare)\n") << false << 0;
    }
    void connectedState() {
        QFETCH(QByteArray, devices);
        QFETCH(bool, connected);
        QFETCH(int, flags);
        writeFile("devices", devices);
        NmcliNetworkLink link;
        QSignalSpy answers(&link, &NetworkLink::stateRead);
        link.queryState();
        QTRY_COMPARE(answers.size(), 1);
        // The first argument of the first stateRead emission, read back as a NetworkLink::State.
        const auto state = answers.first().first().value<NetworkLink::State>();
        QCOMPARE(state.connected, connected);
        QCOMPARE(state.flags, flags);
        // The query must ask for terse output with only the TYPE and STATE fields, the
        // "type:state" form that the devices file supplies.
        QCOMPARE(
            QString::fromUtf8(contents(binFile("arguments"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            QStringList({QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("TYPE,STATE"),
                         QStringLiteral("device"), QStringLiteral("status")}));
    }

    // Without NetworkManager there is no connection to be seen, and dialling fails quietly.
    void withoutNmcli() {
        // This case replaces PATH entirely, and the empty temporary directory holds no nmcli, so
        // no process can start.
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir empty;
        qputenv("PATH", QFile::encodeName(empty.path()));
        NmcliNetworkLink link;
        QSignalSpy answers(&link, &NetworkLink::stateRead);
        QSignalSpy dialsEnded(&link, &NetworkLink::dialEnded);
        link.queryState();
        link.dial({QStringLiteral("dial-up"), true, QString(), QStringLiteral("secret")});
        // Each call must still answer exactly once: the dial ends, the state comes back
        // unconnected, and no child objects are left behind.
        QTRY_COMPARE(dialsEnded.size(), 1);
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers.first().first().value<NetworkLink::State>().connected, false);
        QTRY_COMPARE(link.findChildren<QObject*>().size(), 0);
        qputenv("PATH", path);
    }

    // nmcli taking 2 s to answer each query and dial, under the real tick driven ten times faster than
    // usual (so the keeper runs every second): the ticks keep their time, the query is not asked again
    // while it runs, nor the dial started again, and the answer is acted on when it comes.
    void theTickKeepsTimeWhileNmcliIsSlow() {
        // Every query finds a connected wired device, and every run of the script, query or dial,
        // sleeps 2 s.
        writeFile("devices", "ethernet:connected\n");
        writeFile("delay", "2");
        Settings settings;
        // The keeper is told to open a connection by itself, with "dial-up" as the name it dials.
        settings.setOn(keys::AUTO_OPEN_INET, true);
        settings.setText(keys::POTRIBN_TIP_ZEDNANNYA, QStringLiteral("Modem"));
        settings.setText(keys::NAME_ZEDNANNYA, QStringLiteral("dial-up"));
        DataModule data{settings}; // never connected: the tick has nothing to commit
        test::ScriptedOperator op;
        EventRunner runner{op, data};
        NmcliNetworkLink link;
        InternetKeeper keeper(settings, link);
        MainTimer timer1(runner);
        MainTimer::Hooks hooks;
        // Only the keeper hook is filled in, so keeper.run() is the only hooked work that ticks do
        // here.
        hooks.keeper = [&] {
            keeper.run();
        };
        timer1.setHooks(hooks);

        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        // lastTick starts at 0, so the first gap is measured from clock.start().
        connect(&timer1, &MainTimer::ticked, this, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        QTimer ticks;
        ticks.setInterval(MainTimer::kIntervalMs / 10);
        connect(&ticks, &QTimer::timeout, &timer1, &MainTimer::tick);
        clock.start();
        ticks.start();
        // The first query ends after 2 s and brings the dial; the query after it starts a second later.
        QTRY_VERIFY_WITH_TIMEOUT(runs().count(QStringLiteral("start -t")) == 2, 10000);
        ticks.stop();
        QCOMPARE(keeper.connectionText(), QStringLiteral("LAN"));
        // Before, each query held the tick for as long as nmcli took.
        QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("a tick came %1 ms late").arg(longestGap)));

        // Waits, up to 10 s, for every QProcess child of the link to be gone, so "runs" holds each
        // run's end line before it is read.
        QTRY_COMPARE_WITH_TIMEOUT(link.findChildren<QProcess*>().size(), 0, 10000);
        const QStringList order = runs();
        // For each kind, its own lines must alternate start, end, start, end, beginning with
        // start. "start -t", "end -t", "start -t", "end -t" passes; two starts in a row would mean
        // a second run began while one was still going.
        for (const QString& kind : {QStringLiteral("-t"), QStringLiteral("connection")}) {
            const QStringList own = order.filter(QLatin1Char(' ') + kind);
            QVERIFY2(!own.isEmpty(), qPrintable(kind));
            for (qsizetype i = 0; i < own.size(); ++i)
                QCOMPARE(own.at(i), (i % 2 == 0 ? QStringLiteral("start ") : QStringLiteral("end ")) + kind);
        }
    }
};

// Gives the test a QCoreApplication event loop, which the QProcess signals and the QTRY waits
// depend on.
QTEST_GUILESS_MAIN(NmcliNetworkLinkTest)
#include "test_nmcli_network_link.moc"
