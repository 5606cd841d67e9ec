/*
 * Builds every part of the service as a member and, in the constructor, connects the parts through
 * hook structs, captured lambdas and Qt signals. In this way a part reaches another only through
 * what Service hands it. Operator actions and the start-up are each passed to runner.run as an
 * event of their own, and results that a caller needs come back through captured locals. Errors
 * that parts return are shown through services.op rather than thrown.
 */
#include "app/service.h"

#include "core/operator.h"
#include "core/setting_definitions.h"
#include "orders/drivers_on_air.h"
#include "orders/stand_table_refresh.h"
#include "push/offer_timeout.h"
#include "push/order_flow_refresh.h"

#include <exception>
#include <initializer_list>

namespace taxi {

namespace {

// The lists of the start-up do not depend on each other: each loads even when one before it failed. The
// first failure is thrown once all have run.
void loadEach(std::initializer_list<std::function<void()>> loaders) {
    // Only the first exception is kept. If the stand table and the order flow both fail, the news
    // still loads, and the stand table's exception is the one rethrown.
    std::exception_ptr firstFailure;
    for (const std::function<void()>& load : loaders) {
        try {
            load();
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

} // namespace

Service::Service(Operator& op, QObject* parent)
    : QObject(parent), runner(op, data),
      control(settings, data, log, counters, op, runner), services{settings,    data,   log,       counters,
                                                                   op,          runner, journal,   control,
                                                                   connections, stands, orderFlow, news,
                                                                   metrics} {
    // The count is asked of the connections each time metrics reads it, so it is current rather
    // than copied at construction.
    metrics.boundTerminals = [this] {
        return connections.boundTerminals();
    };
    // Both databases report each statement's duration to metrics.
    for (db::Attachment* database : {&data.dispatcherDb, &data.settingsDb})
        database->setStatementObserver([this](std::chrono::nanoseconds took) { metrics.statementRun(took); });
    services.ordersInFlow = [this] {
        return orderFlow.count();
    };
    control.setHooks({
        .openPorts = [this] { connections.openPorts(); },
        .dropListeners = [this] { connections.dropListeners(); },
        .loadLists =
            [this] {
                // The news load reports its error through the operator instead of throwing, so
                // only the stand table and the order flow can make loadLists throw.
                loadEach({
                    [this] { refreshStandTable(services); },
                    [this] { refreshOrderFlow(services); },
                    [this] { showIfError(news.loadNews(settings.text(keys::FILE_NEWS))); },
                });
            },
        .stopMainTimer = [this] { timer1.stop(); },
    });
    connections.setHooks({
        .putOnAir = [this](int callsign, const QString& driverName) { putOnAir(data, callsign, driverName); },
    });
    timer1.setHooks({
        .linkTest = [this] { return control.runLinkTest(); },
        .timeMark =
            [this] {
                // The time mark is written into the working folder; a failure is shown and does
                // not stop the tick.
                if (const auto error = log.writeTimeMark(QStringLiteral("."), QDateTime::currentDateTime()))
                    services.op.showError(*error);
            },
        .keeper = [this] { keeper.run(); },
        .offersPending = [this] { return connections.offersPending; },
        .timeoutPass = [this] { withdrawExpiredOffers(services); },
    });
    reactions.setHooks({
        .refreshStands = [this] { refreshStandTable(services); },
        .reloadOrderFlow =
            [this](bool tellFlowViewers) {
                // The flag is set before the rebuild so that the rebuild refreshOrderFlow starts
                // sees it.
                orderFlow.setTellViewersOnRebuild(tellFlowViewers);
                refreshOrderFlow(services);
            },
    });
    connect(&timer1, &MainTimer::ticked, this, [this] { metrics.tickHandled(); });
    connect(&data, &DataModule::dispatcherLinkLost, this, [this] { metrics.dispatcherLinkLost(); });
    connect(&log, &MonitoringLog::automaticSaveFailed, this,
            [this](const QString& error) { services.op.showError(error); });
    connect(&control, &ServiceControl::endRequested, this, &Service::endRequested);
}

Service::~Service() = default;

void Service::startUp() {
    // The timer is started before the start-up is handed to the runner.
    timer1.start();
    runner.run([this] { control.startUp(); });
}

void Service::pressStartStop() {
    runner.run([this] { control.pressStartStop(); });
}

// The question is asked inside the event; a No returns before anything is written.
void Service::saveSettings() {
    runner.run([this] {
        if (!services.op.confirm(QStringLiteral("Зберегти настройки ?")))
            return;
        if (const auto error = settings.save(ServiceControl::kSettingsFile))
            services.op.showError(*error);
    });
}

void Service::showIfError(const std::optional<QString>& error) {
    if (error)
        services.op.showError(*error);
}

void Service::reloadNews() {
    runner.run([this] { showIfError(news.reload()); });
}

void Service::openNewsFile() {
    runner.run([this] { showIfError(news.openFile()); });
}

void Service::saveMonitoring() {
    // The working folder, as for the automatic save at the time mark.
    runner.run([this] { showIfError(log.save(QStringLiteral("."), QDateTime::currentDateTime())); });
}

void Service::clearMonitoring() {
    runner.run([this] { log.clear(); });
}

// The result leaves the event through a captured local, which is false unless page.confirm sets
// it.
bool Service::confirmCallsignList(CallsignListPage& page) {
    bool closing = false;
    runner.run([&] { closing = page.confirm(services.op, ServiceControl::kSettingsFile); });
    return closing;
}

ConsoleParts Service::consoleParts() {
    return {
        .models = {settings, log, counters, control, stands, orderFlow, news, callsignLists, keeper, records},
        .commands = {
            .pressStartStop = [this] { pressStartStop(); },
            .requestClose = [this] { return requestClose(); },
            .clearMonitoring = [this] { clearMonitoring(); },
            .saveMonitoring = [this] { saveMonitoring(); },
            .saveSettings = [this] { saveSettings(); },
            .reloadNews = [this] { reloadNews(); },
            .openNewsFile = [this] { openNewsFile(); },
            .inform = [this](const QString& message) { services.op.inform(message); },
            .confirmCallsignList = [this](CallsignListPage& page) { return confirmCallsignList(page); },
        },
    };
}

bool Service::requestClose() {
    bool closing = false;
    runner.run([&] { closing = control.requestClose(); });
    return closing;
}

// The timer is stopped first so that no tick arrives during the shutdown. A running distribution
// is stopped and the counters are reset in one event; the close request follows as a second one.
void Service::shutDown() {
    timer1.stop();
    runner.run([this] {
        if (control.isDistributing()) {
            control.stopDistribution();
            counters.reset();
        }
    });
    runner.run([this] { control.requestClose(); });
}

} // namespace taxi
