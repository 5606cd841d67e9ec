#pragma once

#include "push/network_link.h"

#include <QObject>
#include <QString>

namespace taxi {

class Settings;

// Holds the computer's internet connection up: every 10th tick it asks what kind of connection there is,
// and when the answer comes shows it and dials the configured connection when there is none or
// not the kind the operator asked for. It waits for neither the answer nor the dial, so a slow network
// tool never holds up the tick; the next run sees what the dial did. A query still unanswered is not
// asked again, and a dial still under way is not started again.
class InternetKeeper : public QObject {
    Q_OBJECT
public:
    static inline const QString kNotSet = QStringLiteral("не задано");

    InternetKeeper(Settings& settings, NetworkLink& link, QObject* parent = nullptr);

    // What the window shows beside "Реальне підключення інтернета :" (Label28).
    const QString& connectionText() const { return m_connectionText; }

    // One run of the keeper: starts it; the rest follows the answer of the query.
    void run();

    // "Modem", "LAN", "Proxy" or "Modem Busy": the last of these flags that is set; empty for none.
    static QString connectionTypeText(int flags);

signals:
    void connectionTextChanged();

private:
    bool keeperOn() const;
    void onStateRead(const NetworkLink::State& state);
    void show(const QString& text);
    void dial();

    Settings& m_settings;
    NetworkLink& m_link;
    QString m_connectionText = kNotSet;
    bool m_querying = false;
    bool m_dialling = false;
};

} // namespace taxi
