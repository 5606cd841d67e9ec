#pragma once

#include "core/db/query.h"
#include "core/db/result_set.h"
#include "core/db/sql_value.h"

#include <QString>

namespace taxi {

// The offer rows, REFLESH_DANI_VODIY_GPRS in the dispatcher database: one row for each driver whose terminal
// is bound, through which the dispatchers offer him an order. A row marked "+" waits for the service to pass
// its order (or, without one, the driver's stand) to the terminal; a row with a moment waits for the
// driver's answer. Every statement on the table is written here.
class OfferRowTable {
public:
    explicit OfferRowTable(db::Query& sql) : m_sql(sql) {}

    // The row of a terminal just bound: its callsign, the order it holds and the slot that serves it.
    void add(int callsign, int orderNumber, int slotIndex);
    void removeOfDriver(int callsign);
    // Every row, as at the start and the stop of the distribution.
    void removeAll();

    // The rows marked for the offer pass.
    db::ResultSet marked();
    // The rows that carry a moment: an offer waiting for an answer, or one given by the flow.
    db::ResultSet timed();
    // The rows of an order offered and not answered yet.
    db::ResultSet awaitingAnswer();

    // An order offered at that moment (the flow grants it): marked for the offer pass.
    void markOrderOffered(int callsign, int orderNumber, const QString& offeredAt);
    // The driver holds no order any more (completed, or the offer taken back): marked for the offer pass,
    // which tells him his stand.
    void markFree(int callsign);
    // The offer pass has delivered the row.
    void clearMark(int callsign);
    // The moment the offer waits from; null when it waits no more.
    void setOfferTime(int callsign, const db::SqlValue& moment);

private:
    db::Query& m_sql;
};

} // namespace taxi
