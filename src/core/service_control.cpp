/*
 * Runs the service's life as a state machine that starts in Starting, moves between Idle and
 * Distributing, and stops in Ended, with every change going through setState. startUp loads the
 * settings file and then does one of three things: it opens both databases, tells the operator the
 * settings are incomplete, or creates the settings database. pressStartStop starts or stops
 * distribution, runLinkTest ends the program when the dispatcher link is lost while distributing,
 * and requestClose refuses while distributing. Work owned by other subsystems runs through the
 * Hooks, and each hook is skipped when unset. tryOpening routes opening failures to EventRunner
 * and records whether the dispatcher server was silent, for retryDispatcherDatabase.
 */
#include "core/service_control.h"

#include "core/data_module.h"
#include "core/db/db_error.h"
#include "core/event_runner.h"
#include "core/monitoring_log.h"
#include "core/operator.h"
#include "core/settings.h"
#include "core/traffic_counters.h"

#include <QFile>

namespace taxi {

namespace {
// Operator messages, passed to Operator::inform or confirm at the points below.
const QString kNoSettingsFile = QStringLiteral(
    "Не найдено файл налаштування зєднання з головною базою даних (SETSERVER.INI). Після виправлення помилки "
    "повторіть спробу !!!");
const QString kCreatingSettingsDatabase =
    QStringLiteral("Створення бази даних налаштувань зєднань TAXI_GPRS.FDB !!!");
const QString kSettingsDatabaseCreated = QStringLiteral(
    "База даних налаштувань зєднань TAXI_GPRS.FDB успішно створена. При потребі збережіть налаштування !!!");
const QString kSettingsDatabaseFailed = QStringLiteral(
    "Помилка в створені бази даних налаштувань зєднань TAXI_GPRS.FDB (невірні логін/пароль сервера). Після "
    "виправлення помилки повторіть спробу !!!");
const QString kNoConnection =
    QStringLiteral("Немає можливості запустити роздачі, так як немає зєднання з базою данних !!!");
const QString kWrongMainPort =
    QStringLiteral("Невірно вказаний головний порт. Після зміни потрібних даних повторіть спробу !!!");
const QString kConfirmStop = QStringLiteral(
    "При закритті роздач пропадуть зєднання з водіями (при умові їх наявності). Закрити роздачі ????");
const QString kCannotClose = QStringLiteral(
    "НЕМАЄ МОЖЛИВОСТІ ЗАКРИТИ ПРОГРАМУ - ВКЛЮЧЕНІ РОЗДАЧИ (потрібно спочатку обнулити роздачи)");
const QString kDatabaseLost = QStringLiteral(
    "НЕМАЄ  ЗВЯЗКУ З БАЗОЮ (можливо пропала сітка або т.і.) --- ВИХІД З ПРОГРАМИ.\n ПІСЛЯ ОБНОВЛЕННЯ ЗВЯЗКУ "
    "ПЕРЕЗАПУСТІТЬ ПРОГРАМУ І ОБНОВІТЬ РОЗДАЧИ.");
} // namespace

ServiceControl::ServiceControl(Settings& settings, DataModule& data, MonitoringLog& log,
                               TrafficCounters& counters, Operator& op, EventRunner& runner, QObject* parent)
    : QObject(parent), m_settings(settings), m_data(data), m_log(log), m_counters(counters), m_operator(op),
      m_runner(runner) {}

void ServiceControl::setState(State state) {
    // An unchanged state emits nothing, so stateChanged always means a real change.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void ServiceControl::startUp() {
    m_settings.load(kSettingsFile);
    const bool settingsDatabaseExists = QFile::exists(DataModule::kSettingsDatabaseFile);
    // Start-up connects only when the settings database file exists, path, name and server are all
    // non-empty, and the main port is not "0".
    const bool dispatcherNamed = !m_settings.text(keys::PATH_BAZA).isEmpty() &&
                                 !m_settings.text(keys::NAME_BAZA).isEmpty() &&
                                 !m_settings.text(keys::SERVER).isEmpty();
    if (settingsDatabaseExists && dispatcherNamed &&
        m_settings.text(keys::PORT_SERVER) != QStringLiteral("0")) {
        // true: at start-up even a silent server is reported to the operator.
        tryOpening(
            [this] {
                // The settings database opens first, so if it throws, the dispatcher database is
                // never tried.
                m_data.openSettingsDatabase();
                openDispatcherDatabase();
            },
            true);
    } else if (settingsDatabaseExists) {
        // The settings database exists, but the dispatcher settings are incomplete or the main
        // port is "0".
        m_operator.inform(kNoSettingsFile);
    } else {
        m_operator.inform(kCreatingSettingsDatabase);
        createSettingsDatabase();
    }
    // This keeps any state set above. If creating the settings database failed, the state is
    // already Ended and stays Ended instead of falling back to Idle.
    if (m_state == State::Starting)
        setState(State::Idle);
}

void ServiceControl::openDispatcherDatabase() {
    m_data.openDispatcherDatabase();
    // Lists load only after the dispatcher database opened without throwing.
    if (m_hooks.loadLists)
        m_hooks.loadLists();
}

void ServiceControl::retryDispatcherDatabase() {
    // false: a server that is still silent is not reported again on each retry, but any other
    // failure still is.
    tryOpening([this] { openDispatcherDatabase(); }, false);
}

void ServiceControl::tryOpening(const std::function<void()>& open, bool reportSilentServer) {
    // Cleared before each attempt so the flag describes only the latest one.
    m_dispatcherServerSilent = false;
    try {
        open();
    } catch (const db::DbError& error) {
        // Once connected, a failure (of a list, say) is the operator's to read, not a reason to wait.
        m_dispatcherServerSilent = !m_data.dispatcherDb.isAttached() && error.isNetworkFailure();
        // Unless reporting is forced, a silent server is swallowed here and left for the caller to
        // read through dispatcherServerSilent.
        if (reportSilentServer || !m_dispatcherServerSilent)
            m_runner.reportCurrentException();
    } catch (...) {
        // Other exceptions are always reported, and the flag stays false.
        m_runner.reportCurrentException();
    }
}

void ServiceControl::createSettingsDatabase() {
    try {
        // A false return shows nothing and leaves the state as it is, so startUp then moves to
        // Idle.
        if (m_data.createSettingsDatabase())
            m_operator.inform(kSettingsDatabaseCreated);
    } catch (const db::DbError&) {
        // A half-made file would stop the next start from trying again.
        m_data.abandonBoth();
        QFile::remove(DataModule::kSettingsDatabaseFile);
        m_operator.inform(kSettingsDatabaseFailed);
        // Ended is set before endRequested, so the Starting check in startUp does not overwrite
        // it.
        setState(State::Ended);
        emit endRequested(kExitSettingsDatabaseFailed);
    }
}

void ServiceControl::pressStartStop() {
    // The log is cleared on every press, including refused ones.
    m_log.clear();
    // The link is tested only while distributing. After abandonBoth the connection check below
    // refuses both start and stop.
    if (isDistributing() && !m_data.testDispatcherLink())
        m_data.abandonBoth(); // nothing can be used again until the program is restarted
    if (!m_data.bothConnected()) {
        m_operator.inform(kNoConnection);
        return;
    }
    if (!isDistributing()) {
        // "0" is the default of PORT_SERVER, so an unedited file cannot start distribution.
        if (m_settings.text(keys::PORT_SERVER) == QStringLiteral("0")) {
            m_operator.inform(kWrongMainPort);
            return;
        }
        // If openPorts throws, the state stays Idle and the counters are not reset.
        if (m_hooks.openPorts)
            m_hooks.openPorts();
        m_counters.reset();
        setState(State::Distributing);
        return;
    }
    // Declining leaves distribution running and the counters untouched.
    if (m_operator.confirm(kConfirmStop)) {
        stopDistribution();
        m_counters.reset();
    }
}

void ServiceControl::stopDistribution() {
    if (m_hooks.dropListeners)
        m_hooks.dropListeners();
    // Whatever happens to the clean-up below, the ports are closed: the status must say so.
    setState(State::Idle);
    // Offer rows and connection marks are cleared after the state is already Idle.
    m_data.offerRows.removeAll();
    m_data.clearConnectionMarks();
}

bool ServiceControl::requestClose() {
    if (isDistributing()) {
        m_operator.inform(kCannotClose);
        return false;
    }
    // Disconnect happens only once close is allowed, before the state becomes Ended.
    m_data.disconnectBoth();
    setState(State::Ended);
    return true;
}

bool ServiceControl::runLinkTest() {
    // A failed test outside distribution still returns true, because nothing depends on the link
    // then.
    if (m_data.testDispatcherLink() || !isDistributing())
        return true;
    if (m_hooks.stopMainTimer)
        m_hooks.stopMainTimer();
    // Idle is set before Ended, so listeners see the status switch to off before the program ends.
    setState(State::Idle);
    m_operator.inform(kDatabaseLost);
    m_data.disconnectBoth();
    setState(State::Ended);
    emit endRequested(kExitDatabaseLost);
    return false;
}

} // namespace taxi
