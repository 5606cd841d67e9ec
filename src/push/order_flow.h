#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace taxi {

// The order flow as the console's flow page shows it: the open orders nobody has taken, in the order of
// the time they are for. Replaced whole by each rebuild; "@LNZ@" serves the last one.
class OrderFlow : public QObject {
    Q_OBJECT
public:
    explicit OrderFlow(QObject* parent = nullptr) : QObject(parent) {}

    // Each order's ZAMOVL_NUMBER as text (the list ListBox3), and its display line (ListBox4), same order
    // and count.
    const QStringList& numbers() const { return m_numbers; }
    const QStringList& lines() const { return m_lines; }
    // The orders listed (Label39) and how many of them are free rides (Label40).
    int count() const { return int(m_numbers.size()); }
    int freeRideCount() const { return m_freeRideCount; }

    // Whether the next rebuild tells the terminals showing the flow to fetch it again (the flag Label36):
    // set by the order events, a new order on and a changed one off; off at start.
    bool tellsViewersOnRebuild() const { return m_tellViewersOnRebuild; }
    void setTellViewersOnRebuild(bool tell) { m_tellViewersOnRebuild = tell; }

    void replace(QStringList numbers, QStringList lines, int freeRideCount);

signals:
    void changed();

private:
    QStringList m_numbers;
    QStringList m_lines;
    int m_freeRideCount = 0;
    bool m_tellViewersOnRebuild = false;
};

} // namespace taxi
