#pragma once

namespace Firebird {
class ITransaction;
}

namespace taxi::db {

class Attachment;

// A transaction that starts by itself with the first statement run on it.
class Transaction {
public:
    enum class Access {
        // Snapshot isolation, read-write, waiting on lock conflicts (at most the lock time-out).
        ReadWrite,
        // Read committed, read-only, reading the last committed version of each row without waiting. The
        // server holds no old row versions back for such a transaction, so it may stay open for as long as
        // the connection does; each statement sees what was committed when it ran.
        ReadCommittedReadOnly,
    };

    explicit Transaction(Attachment& attachment, Access access = Access::ReadWrite);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool isActive() const { return m_handle != nullptr; }
    Access access() const { return m_access; }
    // Waits at most this long for a row another transaction holds, from the next start on
    // (0: the default, wait as long as it takes).
    void setLockTimeout(int seconds) { m_lockTimeoutSeconds = seconds; }
    void commitIfActive();
    void rollbackIfActive();

    Attachment& attachment() const { return m_attachment; }
    // The running transaction, started when none runs.
    Firebird::ITransaction* ensureStarted();

private:
    friend class Attachment;
    // The connection went away: the handle is released without a call to the server.
    void forget();

    Attachment& m_attachment;
    const Access m_access;
    Firebird::ITransaction* m_handle = nullptr;
    int m_lockTimeoutSeconds = 0;
};

} // namespace taxi::db
