#pragma once

#include <QElapsedTimer>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <memory>

namespace prometheus {
class Registry;
}

namespace taxi {

// What the service counts of its own work, for monitoring systems: terminals, logins, requests and their
// latency, what was sent, the database's statements, the tick and the database link. Nothing here is read
// back by the service.
//
// The figures live in a Prometheus registry whose values are safe to read from another thread: the web
// server that serves them runs its own threads and reads only the registry, while everything here is
// called on the service's one thread.
class Metrics {
public:
    // Upper bounds of the latency histograms in seconds, from a tenth of a millisecond to ten seconds.
    static constexpr std::array<double, 12> kLatencyBounds{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                           0.01,   0.025,   0.05,   0.1,   1.0,    10.0};

    Metrics();
    ~Metrics();
    Metrics(const Metrics&) = delete;
    Metrics& operator=(const Metrics&) = delete;

    // The terminals bound to their ports now. The server's threads must not call into the service, so the
    // count is taken on the service's thread at every tick and the page shows it as of the last tick.
    std::function<int()> boundTerminals = [] {
        return 0;
    };

    void loginAccepted();
    void loginRefused();
    // A login not even looked at: its address had failed too often at that port.
    void loginIgnored();
    void loginLockoutBegun();
    // Why a connection was closed the moment it came.
    enum class Refusal {
        Stranger, // to a driver's port from another address than his login's
        Crowded,  // to the main port beyond the connections allowed at once
    };
    void connectionRefused(Refusal why);
    // A request with the command word that handled it ("" when no command matched).
    void requestHandled(const QString& commandWord, std::chrono::nanoseconds took);
    void replySent();
    void pushSent();
    void statementRun(std::chrono::nanoseconds took);
    // A tick handled to its end; the gap since the one before is measured here.
    void tickHandled();
    void dispatcherLinkLost();

    // Every figure above, for the web server to collect.
    std::shared_ptr<prometheus::Registry> registry() const { return m_registry; }

private:
    struct Figures; // the registry's metrics, kept out of this header
    std::shared_ptr<prometheus::Registry> m_registry;
    std::unique_ptr<Figures> m_figures;
    QElapsedTimer m_sinceLastTick;
    double m_longestTickGap = 0;
};

} // namespace taxi
