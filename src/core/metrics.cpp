/*
 * Builds the service's Prometheus metrics in one registry at construction and gives one method per
 * thing counted. Figures holds references into the registry's families, so each call increments or
 * observes without a label lookup. The exception is the request counter, whose series are made
 * lazily, one per command word. tickHandled also samples the bound-terminal count and keeps the
 * longest gap between ticks. registry() shares the registry with whoever collects it.
 */
#include "core/metrics.h"

#include <QHash>
#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

namespace taxi {

namespace {

// Converts to fractional seconds, the histograms' unit. For example, 1,500,000 ns becomes 0.0015.
double seconds(std::chrono::nanoseconds took) {
    return std::chrono::duration<double>(took).count();
}

// A metric of one series, without labels.
template <typename Builder>
auto& single(Builder builder, const std::string& name, const std::string& help,
             prometheus::Registry& registry) {
    // Add with no labels creates the family's single series. The returned reference stays usable
    // while the registry lives.
    return builder.Name(name).Help(help).Register(registry).Add({});
}

// A latency histogram in seconds, its buckets those the dashboards were built on.
prometheus::Histogram& latency(const std::string& name, const std::string& help,
                               prometheus::Registry& registry) {
    // An observation above the last bound, 10 s, counts only in the histogram's implicit +Inf
    // bucket.
    return prometheus::BuildHistogram().Name(name).Help(help).Register(registry).Add(
        {}, prometheus::Histogram::BucketBoundaries(Metrics::kLatencyBounds.begin(),
                                                    Metrics::kLatencyBounds.end()));
}

} // namespace

// Members are initialised in declaration order, and each labelled counter is taken from its family
// in the initialiser list. Each family must therefore stay declared before the counters drawn from
// it.
struct Metrics::Figures {
    explicit Figures(prometheus::Registry& registry)
        : terminalsBound(single(prometheus::BuildGauge(), "taxi_gprs_terminals_bound",
                                "Terminals bound to their drivers' ports.", registry)),
          logins(prometheus::BuildCounter()
                     .Name("taxi_gprs_logins_total")
                     .Help("Logins on the main port, by outcome.")
                     .Register(registry)),
          loginsAccepted(logins.Add({{"result", "accepted"}})),
          loginsRefused(logins.Add({{"result", "refused"}})),
          loginsIgnored(logins.Add({{"result", "ignored"}})),
          loginLockouts(single(
              prometheus::BuildCounter(), "taxi_gprs_login_lockouts_total",
              "Times an address was stopped from logging in at a port after too many failures.", registry)),
          connectionsRefused(prometheus::BuildCounter()
                                 .Name("taxi_gprs_connections_refused_total")
                                 .Help("Connections closed as they came: strangers at a driver's port, a "
                                       "crowded main port.")
                                 .Register(registry)),
          strangersRefused(connectionsRefused.Add({{"reason", "stranger"}})),
          crowdRefused(connectionsRefused.Add({{"reason", "crowded"}})),
          requests(prometheus::BuildCounter()
                       .Name("taxi_gprs_requests_total")
                       .Help("Requests executed, by the command word that handled them (empty: none did).")
                       .Register(registry)),
          replies(single(prometheus::BuildCounter(), "taxi_gprs_replies_sent_total",
                         "Replies sent to terminals.", registry)),
          pushes(single(prometheus::BuildCounter(), "taxi_gprs_pushes_sent_total",
                        "Notices pushed to terminals unasked.", registry)),
          requestLatency(latency("taxi_gprs_request_duration_seconds",
                                 "Time from a complete request to the end of its handling.", registry)),
          statements(latency("taxi_gprs_statement_duration_seconds",
                             "Time a database statement took, preparing and fetching included.", registry)),
          ticks(single(prometheus::BuildCounter(), "taxi_gprs_ticks_total", "One-second ticks handled.",
                       registry)),
          longestTickGap(single(prometheus::BuildGauge(), "taxi_gprs_tick_longest_gap_seconds",
                                "The longest time between two ticks.", registry)),
          linkLosses(single(prometheus::BuildCounter(), "taxi_gprs_database_link_losses_total",
                            "Times the dispatcher database stopped answering the link test.", registry)) {}

    prometheus::Gauge& terminalsBound;
    prometheus::Family<prometheus::Counter>& logins;
    prometheus::Counter& loginsAccepted;
    prometheus::Counter& loginsRefused;
    prometheus::Counter& loginsIgnored;
    prometheus::Counter& loginLockouts;
    prometheus::Family<prometheus::Counter>& connectionsRefused;
    prometheus::Counter& strangersRefused;
    prometheus::Counter& crowdRefused;
    // This family starts with no series. requestHandled adds one the first time a command word is
    // seen.
    prometheus::Family<prometheus::Counter>& requests;
    // The family's own look-up takes its lock and hashes the labels at every request; the handful of
    // command words is remembered here instead.
    QHash<QString, prometheus::Counter*> requestsByCommand;
    prometheus::Counter& replies;
    prometheus::Counter& pushes;
    prometheus::Histogram& requestLatency;
    prometheus::Histogram& statements;
    prometheus::Counter& ticks;
    prometheus::Gauge& longestTickGap;
    prometheus::Counter& linkLosses;
};

// m_registry is declared before m_figures, so it exists when Figures registers into it. Because
// the registry is shared, it can outlive this object once registry() has handed it out.
Metrics::Metrics()
    : m_registry(std::make_shared<prometheus::Registry>()),
      m_figures(std::make_unique<Figures>(*m_registry)) {}

Metrics::~Metrics() = default;

void Metrics::loginAccepted() {
    m_figures->loginsAccepted.Increment();
}

void Metrics::loginRefused() {
    m_figures->loginsRefused.Increment();
}

void Metrics::loginIgnored() {
    m_figures->loginsIgnored.Increment();
}

void Metrics::loginLockoutBegun() {
    m_figures->loginLockouts.Increment();
}

// Any refusal other than Stranger counts as crowded.
void Metrics::connectionRefused(Refusal why) {
    (why == Refusal::Stranger ? m_figures->strangersRefused : m_figures->crowdRefused).Increment();
}

void Metrics::requestHandled(const QString& commandWord, std::chrono::nanoseconds took) {
    // operator[] inserts a null pointer for a new word, which the Add below then fills. Later
    // requests with that word cost one hash lookup. The empty word gets a series of its own with
    // an empty command label.
    prometheus::Counter*& counter = m_figures->requestsByCommand[commandWord];
    if (!counter)
        counter = &m_figures->requests.Add({{"command", commandWord.toStdString()}});
    counter->Increment();
    m_figures->requestLatency.Observe(seconds(took));
}

void Metrics::replySent() {
    m_figures->replies.Increment();
}

void Metrics::pushSent() {
    m_figures->pushes.Increment();
}

void Metrics::statementRun(std::chrono::nanoseconds took) {
    m_figures->statements.Observe(seconds(took));
}

void Metrics::tickHandled() {
    m_figures->ticks.Increment();
    // The callback runs on the service's thread here. It returns 0 until someone assigns it.
    m_figures->terminalsBound.Set(boundTerminals());
    // The timer is invalid until the first tick ends, so the first tick records no gap. With ticks
    // ending at 0, 1.0 and 3.5 s, the gaps are 1.0 and 2.5, and the gauge shows 2.5. It never
    // decreases.
    if (m_sinceLastTick.isValid()) {
        m_longestTickGap = std::max(m_longestTickGap, double(m_sinceLastTick.nsecsElapsed()) / 1e9);
        m_figures->longestTickGap.Set(m_longestTickGap);
    }
    // Restarted after the measurement, so each gap runs from the end of one tick's handling to the
    // end of the next.
    m_sinceLastTick.start();
}

void Metrics::dispatcherLinkLost() {
    m_figures->linkLosses.Increment();
}

} // namespace taxi
