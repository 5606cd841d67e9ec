/*
 * Wraps each statement on the offer-row table in one call on the shared db::Query, binding values
 * to the question marks in the order they are listed. Updates and deletes select rows by the
 * callsign column REFLESH_VODIY_POZ, so every row with that callsign changes at once.
 * markOrderOffered and markFree set the mark that marked() finds, and clearMark removes it. The
 * moment written by markOrderOffered or setOfferTime is what timed() and awaitingAnswer() filter
 * on.
 */
#include "core/tables/offer_row_table.h"

namespace taxi {

void OfferRowTable::add(int callsign, int orderNumber, int slotIndex) {
    // The values bind in the order callsign to POZ, order to NZ, slot to PORT; the mark and moment
    // columns are left out of the insert.
    m_sql.execute({QStringLiteral("INSERT INTO REFLESH_DANI_VODIY_GPRS"),
                   QStringLiteral("(REFLESH_VODIY_POZ, REFLESH_VODIY_NZ, REFLESH_VODIY_PORT)"),
                   QStringLiteral("VALUES (?, ?, ?)")},
                  {callsign, orderNumber, slotIndex});
}

void OfferRowTable::removeOfDriver(int callsign) {
    // Deletes every row of that callsign, not just one.
    m_sql.execute({QStringLiteral("delete from REFLESH_DANI_VODIY_GPRS"),
                   QStringLiteral("WHERE (REFLESH_VODIY_POZ = ?)")},
                  {callsign});
}

void OfferRowTable::removeAll() {
    m_sql.execute({QStringLiteral("DELETE FROM REFLESH_DANI_VODIY_GPRS")});
}

// Only the literal '+' matches; a mark set to NULL by clearMark never does.
db::ResultSet OfferRowTable::marked() {
    return m_sql.select({QStringLiteral("SELECT * FROM REFLESH_DANI_VODIY_GPRS"),
                         QStringLiteral("WHERE (REFLESH_VODIY_ZAMOV = '+')")});
}

db::ResultSet OfferRowTable::timed() {
    return m_sql.select({QStringLiteral("SELECT * FROM REFLESH_DANI_VODIY_GPRS"),
                         QStringLiteral("WHERE (REFLESH_VODIY_DATETIME IS NOT NULL)")});
}

// Narrows timed() by the order column, so a row markFree has set to order 0 drops out, and so does
// one whose order is NULL.
db::ResultSet OfferRowTable::awaitingAnswer() {
    return m_sql.select(
        {QStringLiteral("SELECT * FROM REFLESH_DANI_VODIY_GPRS"),
         QStringLiteral("WHERE (REFLESH_VODIY_DATETIME is not null) AND (REFLESH_VODIY_NZ<>0)")});
}

void OfferRowTable::markOrderOffered(int callsign, int orderNumber, const QString& offeredAt) {
    // The values are listed as moment, order, callsign to follow the placeholders.
    m_sql.execute(
        {QStringLiteral("UPDATE REFLESH_DANI_VODIY_GPRS"), QStringLiteral("SET REFLESH_VODIY_ZAMOV = '+',"),
         QStringLiteral("    REFLESH_VODIY_DATETIME  = ?,"), QStringLiteral("    REFLESH_VODIY_NZ = ?"),
         QStringLiteral("WHERE (REFLESH_VODIY_POZ = ?)")},
        {offeredAt, orderNumber, callsign});
}

// Marks the row like markOrderOffered but clears the moment and sets order 0, so the row leaves
// timed() and awaitingAnswer() while staying in marked().
void OfferRowTable::markFree(int callsign) {
    m_sql.execute(
        {QStringLiteral("UPDATE REFLESH_DANI_VODIY_GPRS"), QStringLiteral("SET REFLESH_VODIY_ZAMOV = '+',"),
         QStringLiteral("    REFLESH_VODIY_DATETIME  = NULL,"), QStringLiteral("    REFLESH_VODIY_NZ = 0"),
         QStringLiteral("WHERE (REFLESH_VODIY_POZ = ?)")},
        {callsign});
}

// Leaves the moment and order as they are, so a delivered offer stays in awaitingAnswer().
void OfferRowTable::clearMark(int callsign) {
    m_sql.execute({QStringLiteral("UPDATE REFLESH_DANI_VODIY_GPRS"),
                   QStringLiteral("SET REFLESH_VODIY_ZAMOV = NULL"),
                   QStringLiteral("WHERE (REFLESH_VODIY_POZ = ?)")},
                  {callsign});
}

// Takes a db::SqlValue rather than text so that the caller can pass a null and clear the moment.
void OfferRowTable::setOfferTime(int callsign, const db::SqlValue& moment) {
    m_sql.execute({QStringLiteral("UPDATE REFLESH_DANI_VODIY_GPRS"),
                   QStringLiteral("SET REFLESH_VODIY_DATETIME = ? "),
                   QStringLiteral("WHERE (REFLESH_VODIY_POZ = ?)")},
                  {moment, callsign});
}

} // namespace taxi
