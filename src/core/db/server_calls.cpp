#include "core/db/server_calls.h"

#include <algorithm>

namespace taxi::db {

ServerCalls& ServerCalls::operator+=(const ServerCalls& more) {
    transactionStarts += more.transactionStarts;
    prepares += more.prepares;
    executes += more.executes;
    cursors += more.cursors;
    fetches += more.fetches;
    commits += more.commits;
    rollbacks += more.rollbacks;
    other += more.other;
    return *this;
}

ServerCalls& ServerCalls::operator-=(const ServerCalls& less) {
    transactionStarts -= less.transactionStarts;
    prepares -= less.prepares;
    executes -= less.executes;
    cursors -= less.cursors;
    fetches -= less.fetches;
    commits -= less.commits;
    rollbacks -= less.rollbacks;
    other -= less.other;
    return *this;
}

quint64 fetchesForRows(quint64 rows, unsigned messageLength) {
    // Measured through a relay that counts the server's answers, against the Firebird 3 client and server:
    // a batch holds about 128 KiB of rows (each its message rounded to 4 bytes, and 12 bytes of the
    // answer's own), 500 rows at most and 11 at least. A batch that comes back full leaves the end of the
    // cursor unknown, so that one more fetch is made for it.
    constexpr quint64 kBatchBytes = 128 * 1024;
    constexpr quint64 kAnswerBytes = 12;
    const quint64 rowBytes = (quint64(messageLength) + 3) / 4 * 4 + kAnswerBytes;
    const quint64 batch = std::clamp<quint64>(kBatchBytes / rowBytes + 1, 11, 500);
    return 1 + rows / batch;
}

} // namespace taxi::db
