/*
 * Holds the two statements on the BL_VODII black list, each run through the shared db::Query.
 */
#include "core/tables/black_list_table.h"

namespace taxi {

// True when at least one in-force row names the callsign, whatever the number of such rows.
bool BlackListTable::holds(int callsign) {
    return !m_sql
                .select({QStringLiteral("SELECT BL_AVTO_POZIVN FROM BL_VODII"),
                         QStringLiteral("WHERE (BL_AVTO_POZIVN = ?) AND (BL_STATUS = 1)")},
                        {callsign})
                .isEmpty();
}

// The new row number is computed inside the INSERT as the current maximum plus one, or 1 on an
// empty table. The author is fixed as 'GPRS' and the status as 1.
void BlackListTable::add(int callsign, const QString& moment, const QString& reason) {
    m_sql.execute(
        {QStringLiteral("INSERT INTO BL_VODII"),
         QStringLiteral("(BL_VODIY_NOMER, BL_AVTO_POZIVN, BL_DATATIME, BL_AVTOR, BL_TEXT, BL_STATUS)"),
         QStringLiteral("VALUES (IIF((SELECT MAX(BL_VODIY_NOMER) FROM BL_VODII) IS NULL, 1, (SELECT "
                        "MAX(BL_VODIY_NOMER) FROM BL_VODII)+1), "),
         QStringLiteral(" ?, "), QStringLiteral(" ?,"), QStringLiteral(" 'GPRS', "), QStringLiteral(" ?, "),
         QStringLiteral("1)")},
        {callsign, moment, reason});
}

} // namespace taxi
