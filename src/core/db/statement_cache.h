#pragma once

#include <QByteArray>
#include <QHash>
#include <QSharedPointer>
#include <QStringList>
#include <chrono>
#include <memory>

namespace Firebird {
class IStatement;
class IMessageMetadata;
} // namespace Firebird

namespace taxi::db {

class Transaction;

// A statement prepared on an attachment, with what every run of it reads: the described parameters and
// columns. It can run in any transaction of its attachment.
struct PreparedStatement {
    PreparedStatement() = default;
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    Firebird::IStatement* handle = nullptr;
    Firebird::IMessageMetadata* input = nullptr;
    Firebird::IMessageMetadata* output = nullptr;
    QSharedPointer<const QStringList> columns; // the output's column names, shared by the rows read
    unsigned type = 0;                         // isc_info_sql_stmt_*
};

// The statements one attachment has prepared, kept by their text (Windows-1251, lines joined). A
// statement's text never holds a value, so the service has a few dozen texts and each is prepared once
// instead of on every use, which costs the server as much as running it.
//
// A prepared statement pins the tables it names: another connection's DROP TABLE waits for it and fails
// ("object ... is in use"), and a kept "SELECT *" goes on reading the columns the table had when it was
// prepared. So statements that nobody used for a while are let go, and all of them on demand.
//
// Only statements that may run again are kept (not DDL); a statement whose run failed is dropped, so that
// whatever went wrong with it is prepared afresh. The capacity bounds what the server holds for us should
// texts ever vary; the least recently used statement makes room. Capacity 0 keeps nothing: every use
// prepares its statement, as the layer did before it had the cache.
class StatementCache {
public:
    static constexpr int kDefaultCapacity = 128;

    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement of that text, prepared on the transaction's attachment when it is not kept yet.
    std::shared_ptr<PreparedStatement> prepared(Transaction& transaction, const QByteArray& text);
    // Drops the statement of that text, after a failure of its run.
    void forget(const QByteArray& text) { m_entries.remove(text); }
    // Lets go of every statement (the attachment is going away). Nothing is asked of the server here:
    // a lost link must not hold the service up.
    void clear() { m_entries.clear(); }
    // Lets go of the statements last used before that moment; returns how many went.
    int releaseUsedBefore(std::chrono::steady_clock::time_point moment);
    // Lets go of every statement and keeps none until that moment, each use preparing its own: a busy
    // service would otherwise pin the tables again within milliseconds, before an administrator's script
    // has changed them. Returns how many went.
    int releaseAll(std::chrono::steady_clock::time_point keepNoneUntil);

    int size() const { return int(m_entries.size()); }
    // How many statements were prepared on the server, kept or not: what the cache did not save.
    quint64 preparedCount() const { return m_prepared; }
    int capacity() const { return m_capacity; }
    void setCapacity(int capacity);

private:
    struct Entry {
        std::shared_ptr<PreparedStatement> statement;
        quint64 lastUse = 0; // the order of uses, which the least recent is found by
        std::chrono::steady_clock::time_point lastUsedAt;
    };
    void makeRoom();

    QHash<QByteArray, Entry> m_entries;
    int m_capacity = kDefaultCapacity;
    quint64 m_uses = 0;
    quint64 m_prepared = 0;
    std::chrono::steady_clock::time_point m_keepNoneUntil;
};

} // namespace taxi::db
