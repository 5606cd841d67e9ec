#pragma once

#include "core/db/result_set.h"
#include "core/db/sql_value.h"

#include <QStringList>

namespace taxi::db {

class Transaction;

// The statements of one database connection: each use takes the statement of the given lines (joined by
// line breaks), prepared on the connection by the first use of that text and kept there, and binds the
// values to its "?" marks. Writes run in the writing transaction. A select runs there too once it has
// started, so that it sees what was written before it; until then, when a reading transaction is given,
// it runs in that one and starts no transaction of its own.
class Query {
public:
    explicit Query(Transaction& writes, Transaction* reads = nullptr) : m_writes(writes), m_reads(reads) {}

    ResultSet select(const QStringList& lines, const SqlParams& params = {});
    void execute(const QStringList& lines, const SqlParams& params = {});

    Transaction& writes() const { return m_writes; }

private:
    Transaction& transactionForReading() const;

    Transaction& m_writes;
    Transaction* m_reads;
};

} // namespace taxi::db
