/*
 * Keeps prepared Firebird statements by their text, so that prepared() hands back a kept one
 * without a server call. A miss prepares the statement on the transaction's attachment and reads
 * its parameter and column metadata. The result is kept only when the server flags it as
 * repeatable, the capacity is above zero and no releaseAll pause is running. makeRoom evicts the
 * entry with the smallest use number, while releaseUsedBefore and releaseAll drop entries by time.
 * Entries hold shared pointers, so a statement a caller still holds outlives its removal from the
 * cache.
 */
#include "core/db/statement_cache.h"

#include "core/db/attachment.h"
#include "core/db/firebird_client.h"
#include "core/db/transaction.h"

#include <algorithm>

using namespace Firebird;

namespace taxi::db {

// Releases in reverse order of acquisition, output metadata first and the statement last, skipping
// any pointer still null.
PreparedStatement::~PreparedStatement() {
    for (IReferenceCounted* object :
         {static_cast<IReferenceCounted*>(output), static_cast<IReferenceCounted*>(input),
          static_cast<IReferenceCounted*>(handle)}) {
        if (object)
            object->release();
    }
}

std::shared_ptr<PreparedStatement> StatementCache::prepared(Transaction& transaction,
                                                            const QByteArray& text) {
    // A hit makes no server call. The new use number makes this entry the most recent for
    // makeRoom, and the clock time is what releaseUsedBefore compares.
    if (const auto kept = m_entries.find(text); kept != m_entries.end()) {
        kept->lastUse = ++m_uses;
        kept->lastUsedAt = std::chrono::steady_clock::now();
        return kept->statement;
    }
    // Created before preparing, so that if a call inside the lambda throws, the destructor
    // releases whatever interfaces were already obtained.
    auto statement = std::make_shared<PreparedStatement>();
    const unsigned flags = fb::guarded([&] {
        fb::Status status;
        ++transaction.attachment().serverCalls().prepares;
        statement->handle = transaction.attachment().handle()->prepare(
            &status, transaction.ensureStarted(), unsigned(text.size()), text.constData(), 3,
            IStatement::PREPARE_PREFETCH_METADATA);
        statement->input = statement->handle->getInputMetadata(&status);
        statement->output = statement->handle->getOutputMetadata(&status);
        statement->type = statement->handle->getType(&status);
        // The column names are built once per preparation and shared with every row read, so a
        // kept statement never rebuilds them.
        auto columns = QSharedPointer<QStringList>::create();
        const unsigned count = statement->output->getCount(&status);
        for (unsigned i = 0; i < count; ++i)
            columns->append(QString::fromUtf8(statement->output->getAlias(&status, i)));
        statement->columns = columns;
        return statement->handle->getFlags(&status);
    });
    // Counted whether or not the statement is kept, so preparedCount measures every miss.
    ++m_prepared;
    const auto now = std::chrono::steady_clock::now();
    // For example, after releaseAll(now + 5 s), every call in the next five seconds prepares a
    // statement and returns it without keeping it.
    if (m_capacity > 0 && (flags & IStatement::FLAG_REPEAT_EXECUTE) && now >= m_keepNoneUntil) {
        // Evicting before inserting holds the size at the capacity: with 128 of 128 kept, one goes
        // and the insert brings the count back to 128.
        makeRoom();
        m_entries.insert(text, {statement, ++m_uses, now});
    }
    return statement;
}

// An entry last used exactly at moment stays. removeIf returns how many entries it removed.
int StatementCache::releaseUsedBefore(std::chrono::steady_clock::time_point moment) {
    return int(m_entries.removeIf(
        [moment](const QHash<QByteArray, Entry>::iterator& entry) { return entry->lastUsedAt < moment; }));
}

int StatementCache::releaseAll(std::chrono::steady_clock::time_point keepNoneUntil) {
    // Counted before clear() empties the table. The pause takes effect only in later prepared()
    // calls.
    const int released = size();
    clear();
    m_keepNoneUntil = keepNoneUntil;
    return released;
}

void StatementCache::setCapacity(int capacity) {
    // A negative capacity becomes 0, and capacity 0 empties the cache, because makeRoom evicts
    // until nothing is left. Going from 128 entries to capacity 100 evicts the 28 least recent.
    m_capacity = std::max(0, capacity);
    while (size() > m_capacity)
        makeRoom();
}

// Evicts one entry only when the size is at or above the capacity. The linear scan finds a single
// oldest entry, because every use takes a fresh counter value.
void StatementCache::makeRoom() {
    if (m_entries.isEmpty() || size() < m_capacity)
        return;
    const auto leastRecent =
        std::min_element(m_entries.begin(), m_entries.end(),
                         [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
    m_entries.erase(leastRecent);
}

} // namespace taxi::db
