#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace taxi {

class DataModule;
class EventRunner;
class MonitoringLog;
class Operator;
class Settings;
class TrafficCounters;

// The life of the service: start-up, the operator's start/stop button, the stop of the
// distribution, the loss of the dispatcher database and the closing of the program.
class ServiceControl : public QObject {
    Q_OBJECT
public:
    static inline const QString kStatusOff = QStringLiteral("РОЗДАЧИ НЕ ЗАДІЯНІ");
    static inline const QString kStatusOn = QStringLiteral("РОЗДАЧИ  ВКЛЮЧЕНІ");
    static inline const QString kSettingsFile = QStringLiteral("SETSERVER.INI");

    enum class State { Starting, Idle, Distributing, Ended };

    // What the connection service and the later subsystems do at the moments this class decides.
    struct Hooks {
        std::function<void()> openPorts;     // ports built and opened; throws on failure
        std::function<void()> dropListeners; // the listeners' part of the stop
        std::function<void()> loadLists;     // the stand table, the order flow and the news
        std::function<void()>
            stopMainTimer; // the main timer stops before the operator is told of a lost link
    };

    ServiceControl(Settings& settings, DataModule& data, MonitoringLog& log, TrafficCounters& counters,
                   Operator& op, EventRunner& runner, QObject* parent = nullptr);

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    State state() const { return m_state; }
    bool isDistributing() const { return m_state == State::Distributing; }
    const QString& statusText() const { return isDistributing() ? kStatusOn : kStatusOff; }

    // Start-up after the window is shown (also known as OPEN_SETTING).
    void startUp();
    // The operator's start/stop button.
    void pressStartStop();
    // Stops the distribution: listeners gone, offer rows and connection marks cleared (also known as
    // PEREZAPUSK_SERVERA).
    void stopDistribution();
    // The operator closes the window: false when refused.
    bool requestClose();
    // The first step of every tick: false when the dispatcher database was lost while distributing.
    bool runLinkTest();
    // The last try to open the dispatcher database failed because its server did not answer (a network
    // failure), not because it refused: worth trying again.
    bool dispatcherServerSilent() const { return m_dispatcherServerSilent; }
    // Opens the dispatcher database again, as the start-up does, after its server did not answer. A
    // failure is shown to the operator unless the server is still silent.
    void retryDispatcherDatabase();

signals:
    void stateChanged();
    // The program is to end with this exit status (the window closes).
    void endRequested(int exitStatus);

public:
    static constexpr int kExitNormal = 0;
    static constexpr int kExitSettingsDatabaseFailed = 1;
    static constexpr int kExitDatabaseLost = 3;

private:
    void setState(State state);
    void clearDispatcherMarks();
    void createSettingsDatabase();
    void openDispatcherDatabase();
    // Runs an opening step and reports its failure, remembering whether the server was silent.
    void tryOpening(const std::function<void()>& open, bool reportSilentServer);

    Settings& m_settings;
    DataModule& m_data;
    MonitoringLog& m_log;
    TrafficCounters& m_counters;
    Operator& m_operator;
    EventRunner& m_runner;
    Hooks m_hooks;
    State m_state = State::Starting;
    bool m_dispatcherServerSilent = false;
};

} // namespace taxi
