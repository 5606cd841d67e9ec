#include "app/headless_front.h"

#include "app/service.h"
#include "app/termination_signals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace taxi {

void writeLine(FILE* stream, const QString& text) {
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stream);
    std::fflush(stream);
}

namespace {
// A monitoring line is one line on stdout, whatever the dispatchers' data put into it.
void writeMonitoringLine(const QString& line) {
    QString oneLine = line;
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    writeLine(stdout, oneLine);
}

// The start-up reads a main port of 0 as settings it cannot use and says only that the settings file was not
// found and that there is no database connection; an administrator reading the journal needs the cause.
void explainRefusedStart(const Settings& settings) {
    if (!QFile::exists(ServiceControl::kSettingsFile)) {
        writeLine(stderr, QStringLiteral("taxi-gprs: the working folder %1 has no %2")
                              .arg(QDir::currentPath(), ServiceControl::kSettingsFile));
    } else if (settings.text(keys::PORT_SERVER) == QStringLiteral("0")) {
        writeLine(stderr, QStringLiteral("taxi-gprs: the main port is not set: PORT_SERVER=0 in %1 keeps the "
                                         "distribution from starting (set it, e.g. PORT_SERVER=30000)")
                              .arg(ServiceControl::kSettingsFile));
    }
}

const QString kWaitingForServer = QStringLiteral(
    "СЕРВЕР БАЗИ ДИСПЕТЧЕРІВ НЕ ВІДПОВІДАЄ - ЧЕКАЮ НА НЬОГО (нова спроба кожні %1 сек., чекаю вже %2 хв.)");
const QString kStatementsReleased = QStringLiteral(
    "SIGHUP: ЗВІЛЬНЕНО ПІДГОТОВЛЕНІ ЗАПИТИ ДО БАЗ ДАНИХ (%1) - ХВИЛИНУ ТАБЛИЦІ ВІЛЬНІ ДЛЯ ЗМІН");
const QString kServerAnswered = QStringLiteral("СЕРВЕР БАЗИ ДИСПЕТЧЕРІВ ВІДПОВІВ - ЗАПУСК РОЗДАЧ");
} // namespace

void HeadlessOperator::inform(const QString& message) {
    writeLine(stderr, message);
}

bool HeadlessOperator::confirm(const QString& question) {
    writeLine(stderr, question + QStringLiteral(" -> Yes"));
    return true;
}

void HeadlessOperator::showError(const QString& message) {
    writeLine(stderr, QStringLiteral("ERROR: ") + message);
}

HeadlessFront::HeadlessFront(Service& service, QObject* parent) : QObject(parent), m_service(service) {
    connect(&service.log, &MonitoringLog::appended, this,
            [](const QString& line) { writeMonitoringLine(line); });
    m_retryTimer.setInterval(kRetryIntervalMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &HeadlessFront::retryStart);
    connect(&service, &Service::endRequested, this, [this](int status) {
        m_endStatus = status;
        QCoreApplication::exit(status);
    });
}

int HeadlessFront::run(bool pressStart) {
    TerminationSignals terminationSignals;
    connect(&terminationSignals, &TerminationSignals::received, this, [this] {
        m_service.shutDown();
        QCoreApplication::exit(0);
    });
    connect(&terminationSignals, &TerminationSignals::hangUp, this, [this] {
        m_service.runAction(
            [this] { m_service.log.append(kStatementsReleased.arg(m_service.data.releaseAllStatements())); });
    });
    for (const QString& line : m_service.log.lines())
        writeMonitoringLine(line);
    m_service.startUp();
    // An end decided before the event loop runs is not seen by the loop: return it here.
    if (m_endStatus)
        return *m_endStatus;
    if (pressStart) {
        if (m_service.control.dispatcherServerSilent()) {
            m_waiting.start();
            noteWaiting();
            m_retryTimer.start();
        } else if (!start()) {
            explainRefusedStart(m_service.settings);
            return kExitStartFailed;
        }
    }
    return QCoreApplication::exec();
}

bool HeadlessFront::start() {
    m_service.pressStartStop();
    return m_service.control.isDistributing();
}

void HeadlessFront::retryStart() {
    m_service.runAction([this] { m_service.control.retryDispatcherDatabase(); });
    if (m_service.control.dispatcherServerSilent()) {
        if (m_waiting.elapsed() - m_lastNoticeMs >= kNoticeIntervalMs)
            noteWaiting();
        return;
    }
    m_retryTimer.stop();
    m_service.log.append(kServerAnswered);
    // The server answered: whatever it said now (a wrong name or password too) decides the start.
    if (!start())
        QCoreApplication::exit(kExitStartFailed);
}

// One line when the wait begins and one a minute after: the log is read by people, not counted in tries.
void HeadlessFront::noteWaiting() {
    m_lastNoticeMs = m_waiting.elapsed();
    m_service.log.append(
        kWaitingForServer.arg(kRetryIntervalMs / 1000).arg(m_lastNoticeMs / kNoticeIntervalMs));
}

} // namespace taxi
