#pragma once

#include "core/operator.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <optional>

namespace taxi {

// One line of text on stdout or stderr, UTF-8, written at once.
void writeLine(FILE* stream, const QString& text);

class Service;

// The service without a window: monitoring lines on stdout, the operator's messages on stderr,
// every question answered Yes, and SIGTERM or SIGINT treated as a confirmed stop and exit.
// Exit statuses: 0 after a signal, 2 when --start could not start the distribution,
// 3 when the dispatcher database was lost while distributing.
//
// With --start, a dispatcher database whose server does not answer yet (the office's machines coming back
// after a power cut, the service's own restart after a lost database) is waited for: the start is tried
// again every few seconds until the server answers or refuses.
class HeadlessOperator : public Operator {
public:
    void inform(const QString& message) override;
    bool confirm(const QString& question) override;
    void showError(const QString& message) override;
};

class HeadlessFront : public QObject {
    Q_OBJECT
public:
    static constexpr int kExitStartFailed = 2;

    explicit HeadlessFront(Service& service, QObject* parent = nullptr);
    // Start-up, and the start button pressed once when asked; then the event loop.
    int run(bool pressStart);

    static constexpr int kRetryIntervalMs = 5000;
    static constexpr qint64 kNoticeIntervalMs = 60000;

private:
    // Presses the start button; false when the distribution did not start.
    bool start();
    void retryStart();
    void noteWaiting();

    Service& m_service;
    std::optional<int> m_endStatus;
    QTimer m_retryTimer;
    QElapsedTimer m_waiting;
    qint64 m_lastNoticeMs = 0;
};

} // namespace taxi
