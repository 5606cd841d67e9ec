#include "bench/statement_limit.h"

#include "core/data_module.h"
#include "core/journal.h"
#include "core/settings.h"
#include "net/port_slot.h"
#include "support/service_fixture.h"

#include <QElapsedTimer>

namespace taxi::bench {

namespace {

// The count of unread messages as "@PZ7@" ran it alone when this limit was first measured; kept as it was
// so that the limit stays comparable.
int unreadMessages(DataModule& data, const net::PortSlot& slot) {
    return data.dispatcherSql
        .select({QStringLiteral("SELECT COUNT(MSG_FOR_VODIY_NP) FROM MSG_FOR_VODIY"),
                 QStringLiteral("WHERE (MSG_FOR_VODIY_DREADER is null) and (MSG_FOR_VODIY_STATUS <> 'A') AND "
                                "(MSG_FOR_VODIY_FIO = ?) AND (MSG_FOR_VODIY_POZ = ?)")},
                {slot.driverName, slot.callsign})
        .first()
        .at(0)
        .toInt();
}

} // namespace

StatementLimit measureStatementLimit(const QString& databaseName, const db::Credentials& credentials,
                                     const test::DemoDriver& driver, Preparing preparing,
                                     std::chrono::milliseconds duration, Workload workload) {
    Settings settings;
    DataModule data(settings);
    data.dispatcherDb.attach(databaseName, credentials);
    if (preparing == Preparing::EachTime)
        data.dispatcherDb.statements().setCapacity(0);
    Journal journal(data);
    net::PortSlot slot;
    slot.callsign = driver.callsign;
    slot.driverName = driver.name;

    StatementLimit limit;
    QElapsedTimer running;
    running.start();
    // The loop keeps the transactions the service ran before its events became units of work: every count
    // runs in a read-write transaction of its own started for it (the service now reads in one that stays
    // open), and every journal entry is committed at once, so that the limit stays comparable over time.
    while (workload == Workload::Statement && running.elapsed() < duration.count()) {
        data.dispatcherWrites.ensureStarted();
        for (int i = 0; i < 100; ++i)
            unreadMessages(data, slot);
        data.dispatcherWrites.commitIfActive();
        limit.requests += 100;
    }
    while (workload == Workload::Requests && running.elapsed() < duration.count()) {
        // "@PZ7@": the count runs in the general transaction, committed after it.
        data.dispatcherWrites.ensureStarted();
        unreadMessages(data, slot);
        data.dispatcherWrites.commitIfActive();
        // "@S@": the journal entry in the journal's own transaction, committed after it.
        journal.writeJournal(slot.callsign, 0, QStringLiteral("Обновлення списка стоянок"));
        data.journalWrites.commitIfActive();
        limit.requests += 2;
    }
    limit.seconds = double(running.elapsed()) / 1000;
    data.dispatcherDb.detach();
    return limit;
}

} // namespace taxi::bench
