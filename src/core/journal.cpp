/*
 * Appends one row to the driver action journal: the current time, the callsign, the action cut to
 * kActionLength characters, and the order number. Only database errors are swallowed.
 */
#include "core/journal.h"

#include "core/data_module.h"
#include "core/date_time_text.h"
#include "core/db/db_error.h"

#include <QDateTime>

namespace taxi {

void Journal::writeJournal(int callsign, int orderNumber, const QString& action) {
    try {
        const QString now = databaseTimestamp(QDateTime::currentDateTime());
        // The server computes the row number inside the same statement, as the highest existing
        // number plus one, or 1 in an empty table. The bound values follow the placeholders'
        // order: time, callsign, action, order number.
        m_data.journalSql.execute(
            {QStringLiteral("INSERT INTO DYA_VODIY_GPRS"),
             QStringLiteral(
                 "(DYA_VODIY_GPRS_NP, DYA_VODIY_GPRS_DATATIME, DYA_VODIY_GPRS_POZ, DYA_VODIY_GPRS_DYA, "
                 "DYA_VODIY_GPRS_NZ)"),
             QStringLiteral(
                 "VALUES (IIF((SELECT MAX(DYA_VODIY_GPRS_NP) FROM DYA_VODIY_GPRS) IS NULL, 1, (SELECT "
                 "MAX(DYA_VODIY_GPRS_NP) FROM DYA_VODIY_GPRS)+1), "),
             QStringLiteral("   ?, "), QStringLiteral("   ?, "), QStringLiteral("   ?, "),
             QStringLiteral("   ?) ")},
            {now, callsign, action.left(kActionLength), orderNumber});
    } catch (const db::DbError&) {
        // The journal never stands in the way of the action it records.
    }
}

} // namespace taxi
