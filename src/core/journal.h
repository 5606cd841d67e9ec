#pragma once

#include <QString>

namespace taxi {

class DataModule;

// The driver action journal DYA_VODIY_GPRS, written in a transaction of its own, which the end of the
// event commits whether the event's other work stands or is rolled back.
class Journal {
public:
    static constexpr int kActionLength = 50;

    explicit Journal(DataModule& data) : m_data(data) {}

    // Appends one entry; a failure loses the entry and nothing else. The caller tests the switch.
    void writeJournal(int callsign, int orderNumber, const QString& action);

private:
    DataModule& m_data;
};

} // namespace taxi
