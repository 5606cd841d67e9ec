#include "core/settings.h"
#include "push/internet_keeper.h"
#include "push/network_link.h"

#include <QSignalSpy>
#include <QTest>

using namespace taxi;

namespace {

// The operating system as the keeper sees it: a connection state the test sets, the queries and dials it
// was asked for, and answers that come only when the test gives them, as a slow tool's would.
class FakeNetworkLink : public NetworkLink {
public:
    void queryState() override { ++queries; }
    void dial(const DialRequest& request) override { dials.append(request); }

    void answer() { emit stateRead(state); }
    void endDial() { emit dialEnded(); }

    State state;
    int queries = 0;
    QList<DialRequest> dials;
};

// The keeper set to hold a modem connection while the computer is online through the local network.
struct ModemAskedOnLan {
    ModemAskedOnLan() {
        settings.setOn(keys::AUTO_OPEN_INET, true);
        settings.setText(keys::POTRIBN_TIP_ZEDNANNYA, QStringLiteral("Modem"));
        link.state = {true, NetworkLink::Lan};
    }
    Settings settings;
    FakeNetworkLink link;
    InternetKeeper keeper{settings, link};
};

} // namespace

class InternetKeeperTest : public QObject {
    Q_OBJECT

private slots:
    void oneRun_data() {
        QTest::addColumn<bool>("keeperOn");
        QTest::addColumn<QString>("required");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("dials");
        QTest::newRow("keeper off") << false << QStringLiteral("Modem") << false << 0
                                    << QStringLiteral("не задано") << false;
        QTest::newRow("no type required")
            << true << QString() << false << 0 << QStringLiteral("не задано") << false;
        QTest::newRow("offline") << true << QStringLiteral("Modem") << false << 0
                                 << QStringLiteral("не задано") << true;
        QTest::newRow("the type asked for")
            << true << QStringLiteral("LAN") << true << 2 << QStringLiteral("LAN") << false;
        // Online all the same: the operator asked for the modem.
        QTest::newRow("LAN while Modem is asked for")
            << true << QStringLiteral("Modem") << true << 2 << QStringLiteral("LAN") << true;
        QTest::newRow("none of the four flags")
            << true << QStringLiteral("LAN") << true << 0x10 << QString() << true;
        QTest::newRow("the last flag set wins") << true << QStringLiteral("Modem Busy") << true << (1 | 2 | 8)
                                                << QStringLiteral("Modem Busy") << false;
        QTest::newRow("proxy over LAN")
            << true << QStringLiteral("LAN") << true << (2 | 4) << QStringLiteral("Proxy") << true;
        QTest::newRow("compared exactly")
            << true << QStringLiteral("lan") << true << 2 << QStringLiteral("LAN") << true;
    }
    void oneRun() {
        QFETCH(bool, keeperOn);
        QFETCH(QString, required);
        QFETCH(bool, connected);
        QFETCH(int, flags);
        QFETCH(QString, shown);
        QFETCH(bool, dials);
        Settings settings;
        settings.setOn(keys::AUTO_OPEN_INET, keeperOn);
        settings.setText(keys::POTRIBN_TIP_ZEDNANNYA, required);
        FakeNetworkLink link;
        link.state = {connected, flags};
        InternetKeeper keeper(settings, link);

        // Every run looks afresh: a wrong connection is dialled again each time its dial has ended.
        for (int run = 0; run < 2; ++run) {
            keeper.run();
            if (link.queries > run)
                link.answer();
            link.endDial();
        }
        QCOMPARE(keeper.connectionText(), shown);
        QCOMPARE(link.dials.size(), dials ? 2 : 0);
        QCOMPARE(link.queries, keeperOn && !required.isEmpty() ? 2 : 0);
    }

    void dialParameters_data() {
        QTest::addColumn<bool>("withCredentials");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("password");
        QTest::newRow("entry alone") << false << QStringLiteral("user") << QStringLiteral("secret");
        QTest::newRow("with user name and password")
            << true << QStringLiteral("user") << QStringLiteral("secret");
        QTest::newRow("asked for, both empty") << true << QString() << QString();
    }
    void dialParameters() {
        QFETCH(bool, withCredentials);
        QFETCH(QString, userName);
        QFETCH(QString, password);
        Settings settings;
        settings.setOn(keys::AUTO_OPEN_INET, true);
        settings.setText(keys::POTRIBN_TIP_ZEDNANNYA, QStringLiteral("Modem"));
        settings.setText(keys::NAME_ZEDNANNYA, QStringLiteral("Київстар"));
        settings.setOn(keys::ZAPIT_INYA_PASS, withCredentials);
        settings.setText(keys::NET_IMYA, userName);
        settings.setText(keys::NET_PASS, password);
        FakeNetworkLink link;
        InternetKeeper keeper(settings, link);
        keeper.run();
        link.answer();
        QCOMPARE(link.dials.size(), 1);
        const NetworkLink::DialRequest& dial = link.dials.first();
        QCOMPARE(dial.entryName, QStringLiteral("Київстар"));
        QCOMPARE(dial.withCredentials, withCredentials);
        QCOMPARE(dial.userName, userName);
        QCOMPARE(dial.password, password);
    }

    void theConsoleIsToldOfChanges() {
        Settings settings;
        settings.setOn(keys::AUTO_OPEN_INET, true);
        settings.setText(keys::POTRIBN_TIP_ZEDNANNYA, QStringLiteral("LAN"));
        FakeNetworkLink link;
        link.state = {true, NetworkLink::Lan};
        InternetKeeper keeper(settings, link);
        QCOMPARE(keeper.connectionText(), QStringLiteral("не задано"));
        QSignalSpy changes(&keeper, &InternetKeeper::connectionTextChanged);
        keeper.run();
        QCOMPARE(changes.size(), 0); // nothing is known before the answer
        link.answer();
        keeper.run();
        link.answer();
        QCOMPARE(changes.size(), 1);
    }

    // A slow tool: runs of the keeper that come while its query or its dial is still under way start
    // neither again, and what the keeper shows and does follows the answer when it comes.
    void slowToolIsNotAskedTwice() {
        ModemAskedOnLan set;
        set.keeper.run();
        set.keeper.run();
        QCOMPARE(set.link.queries, 1);
        QCOMPARE(set.keeper.connectionText(), QStringLiteral("не задано"));
        set.link.answer();
        QCOMPARE(set.keeper.connectionText(), QStringLiteral("LAN"));
        QCOMPARE(set.link.dials.size(), 1);

        // The dial is still under way at the next run: the query is asked, the dial is not started again.
        set.keeper.run();
        QCOMPARE(set.link.queries, 2);
        set.link.answer();
        QCOMPARE(set.link.dials.size(), 1);
        set.link.endDial();
        set.keeper.run();
        set.link.answer();
        QCOMPARE(set.link.dials.size(), 2);
    }

    // Switched off while the query ran: the answer neither shows nor dials.
    void switchedOffBeforeTheAnswer() {
        ModemAskedOnLan set;
        set.keeper.run();
        set.settings.setOn(keys::AUTO_OPEN_INET, false);
        set.link.answer();
        QCOMPARE(set.keeper.connectionText(), QStringLiteral("не задано"));
        QCOMPARE(set.link.dials.size(), 0);
    }
};

QTEST_GUILESS_MAIN(InternetKeeperTest)
#include "test_internet_keeper.moc"
