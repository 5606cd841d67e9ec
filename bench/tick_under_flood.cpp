// The one-second tick under a flood of connects on the main port, guessed logins and strangers.
//
// Runs the whole service in this process on the demo databases, while threads of this process connect
// to its main port and hang up again as fast as the system lets them, guess a driver's password from
// several addresses, and knock at the port of a driver whose terminal is bound. Prints the longest gap
// between two ticks, the resident memory before, at its highest and at the end, what came of the guesses
// and the knocks, and how long the stop takes.
//
//   tick_under_flood [SECONDS] [--check]
//
// With --check it exits 1 when a gap reached two seconds or the memory grew without bound.

#include "app/service.h"
#include "bench/resident_memory.h"
#include "support/fake_terminal.h"
#include "support/service_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFloodThreads = 2;
constexpr qint64 kLongestAllowedGapMs = 2000;
// Growth of the resident memory over the flood that still counts as bounded: the monitoring log at its
// greatest length, the connections in flight and the allocator's slack fit well within it.
constexpr qint64 kAllowedGrowthKb = 64 * 1024;

// Addresses of the loopback range (all of 127/8 reaches this machine) for the guessers and the stranger.
constexpr quint32 kFirstGuesser = 0x7f00000a; // 127.0.0.10
constexpr int kGuessers = 4;
constexpr quint32 kStranger = 0x7f000014; // 127.0.0.20

// A connection to the port on this machine from the given loopback address; -1 when it was not made.
int connectFrom(quint32 source, quint16 port) {
    const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
    if (handle < 0)
        return -1;
    timeval timeout{0, 200'000};
    ::setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(handle, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(handle);
        return -1;
    }
    return handle;
}

// Connects to the port from `source`, sends the text, hangs up; over and over, until told to stop.
void knock(quint32 source, quint16 port, const QByteArray& text, const std::atomic<bool>& stop,
           std::atomic<qint64>& made) {
    while (!stop.load()) {
        const int handle = connectFrom(source, port);
        if (handle < 0)
            continue;
        ++made;
        if (!text.isEmpty())
            ::send(handle, text.constData(), size_t(text.size()), MSG_NOSIGNAL);
        ::close(handle);
    }
}

// Password guesses for a driver's port from several addresses, a different password each time.
void guess(quint16 mainPort, quint16 driverPort, const std::atomic<bool>& stop, std::atomic<qint64>& made) {
    for (int attempt = 0; !stop.load(); ++attempt) {
        const quint32 source = kFirstGuesser + quint32(attempt % kGuessers);
        const int handle = connectFrom(source, mainPort);
        if (handle < 0)
            continue;
        ++made;
        const QByteArray login =
            "@OC(" + QByteArray::number(driverPort) + ")[" + QByteArray::number(attempt) + "]@";
        ::send(handle, login.constData(), size_t(login.size()), MSG_NOSIGNAL);
        ::close(handle);
    }
}

} // namespace

using taxi::bench::residentKb;

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const bool check = arguments.contains(QStringLiteral("--check"));
    int seconds = 60;
    for (const QString& argument : arguments.mid(1)) {
        if (!argument.startsWith(QLatin1String("--")))
            seconds = argument.toInt();
    }

    taxi::test::ServiceFolder folder;
    folder.writeSettings();
    folder.createSettingsDatabase();
    auto running = std::make_unique<taxi::test::RunningService>(folder);
    taxi::Service& service = **running;
    if (!service.control.isDistributing()) {
        std::fprintf(stderr, "the distribution did not start\n");
        return 2;
    }

    QElapsedTimer sinceLastTick;
    qint64 longestGapMs = 0;
    int ticks = 0;
    const qint64 residentBefore = residentKb();
    qint64 residentHighest = residentBefore;
    QObject::connect(&service.timer1, &taxi::MainTimer::ticked, [&] {
        longestGapMs = std::max(longestGapMs, sinceLastTick.elapsed());
        sinceLastTick.start();
        ++ticks;
        residentHighest = std::max(residentHighest, residentKb());
        if (ticks % 10 == 0)
            std::printf("after %d s: resident %lld kB, %lld log lines, %lld operator errors\n", ticks,
                        static_cast<long long>(residentKb()),
                        static_cast<long long>(service.log.lines().size()),
                        static_cast<long long>(running->op().errors.size()));
    });

    // Driver 11 logs in and binds his terminal, from this machine's first loopback address.
    const taxi::test::DemoDriver& driver = folder.driver(11);
    taxi::test::sendLogin(folder.mainPort(), driver.port, driver.password);
    taxi::test::FakeTerminal phone;
    if (!phone.connectTo(driver.port, 5000) ||
        !QTest::qWaitFor([&] { return service.connections.boundTerminals() == 1; }, 5000)) {
        std::fprintf(stderr, "driver 11 could not bind his terminal\n");
        return 2;
    }

    // Counted as they come: the log writes its older lines away under a flood.
    qsizetype lockouts = 0;
    QObject::connect(&service.log, &taxi::MonitoringLog::appended, [&lockouts](const QString& line) {
        lockouts += line.contains(QStringLiteral("НЕВДАЛИХ СПРОБ")) ? 1 : 0;
    });

    std::atomic<bool> stop{false};
    std::atomic<qint64> connects{0};
    std::atomic<qint64> guesses{0};
    std::atomic<qint64> knocks{0};
    std::vector<std::thread> flooders;
    for (int i = 0; i < kFloodThreads; ++i)
        flooders.emplace_back(knock, quint32(INADDR_LOOPBACK), folder.mainPort(), QByteArray(),
                              std::cref(stop), std::ref(connects));
    flooders.emplace_back(guess, folder.mainPort(), driver.port, std::cref(stop), std::ref(guesses));
    flooders.emplace_back(knock, kStranger, driver.port, QByteArray("@PZ7@"), std::cref(stop),
                          std::ref(knocks));

    QElapsedTimer flooding;
    flooding.start();
    sinceLastTick.start(); // a tick that never comes is a gap as long as the flood
    QTimer::singleShot(seconds * 1000, &application, &QCoreApplication::quit);
    application.exec();
    // The gap still running at the end counts as well.
    longestGapMs = std::max(longestGapMs, sinceLastTick.elapsed());
    const qint64 floodMs = flooding.elapsed();
    const qint64 residentAtEnd = residentKb();
    const bool driverStillBound = phone.isConnected() && service.connections.boundTerminals() == 1;

    QElapsedTimer stopping;
    stopping.start();
    running.reset(); // stops the distribution and closes the databases, as the end of the process would
    const qint64 stopMs = stopping.elapsed();
    stop = true;
    for (std::thread& flooder : flooders)
        flooder.join();

    std::printf("flood: %lld connects in %.1f s (%.0f per second)\n", static_cast<long long>(connects.load()),
                double(floodMs) / 1000,
                double(connects.load()) * 1000 / double(std::max<qint64>(floodMs, 1)));
    std::printf("guesses: %lld logins from %d addresses, %lld lock-outs\n",
                static_cast<long long>(guesses.load()), kGuessers, static_cast<long long>(lockouts));
    std::printf("stranger: %lld connects to the bound driver's port; the driver %s\n",
                static_cast<long long>(knocks.load()),
                driverStillBound ? "stayed bound" : "LOST his binding");
    std::printf("tick: %d ticks, longest gap %lld ms\n", ticks, static_cast<long long>(longestGapMs));
    std::printf("memory: resident %lld kB before, %lld kB at most, %lld kB at the end\n",
                static_cast<long long>(residentBefore), static_cast<long long>(residentHighest),
                static_cast<long long>(residentAtEnd));
    std::printf("stop: %lld ms\n", static_cast<long long>(stopMs));

    if (!check)
        return 0;
    const bool tickKeptTime = longestGapMs < kLongestAllowedGapMs;
    const bool memoryBounded = residentHighest - residentBefore < kAllowedGrowthKb;
    // Every guessing address is stopped once, and no knock reaches the driver's slot.
    const bool guessesStopped = lockouts >= kGuessers;
    if (!guessesStopped)
        std::printf("FAILED: %lld lock-outs for %d guessing addresses\n", static_cast<long long>(lockouts),
                    kGuessers);
    if (!driverStillBound)
        std::printf("FAILED: the strangers' connects undid the driver's binding\n");
    if (!tickKeptTime)
        std::printf("FAILED: the tick was held up for %lld ms\n", static_cast<long long>(longestGapMs));
    if (!memoryBounded)
        std::printf("FAILED: the resident memory grew by %lld kB\n",
                    static_cast<long long>(residentHighest - residentBefore));
    return tickKeptTime && memoryBounded && guessesStopped && driverStillBound ? 0 : 1;
}
