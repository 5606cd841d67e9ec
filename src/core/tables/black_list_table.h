#pragma once

#include "core/db/query.h"

#include <QString>

namespace taxi {

// The dispatchers' black list, BL_VODII: callsigns kept off the air, each with who put it there and why.
// Every statement on the table is written here.
class BlackListTable {
public:
    explicit BlackListTable(db::Query& sql) : m_sql(sql) {}

    // Whether an entry in force (status 1) names the callsign.
    bool holds(int callsign);
    // An entry in force by the service ("GPRS") at that moment (dd.mm.yyyy hh:nn), with the reason.
    void add(int callsign, const QString& moment, const QString& reason);

private:
    db::Query& m_sql;
};

} // namespace taxi
