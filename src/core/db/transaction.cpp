/*
 * Wraps one Firebird transaction on an attachment. ensureStarted starts it lazily, and
 * commitIfActive, rollbackIfActive or forget ends it. Each transaction enlists with its attachment
 * when constructed and delists when destroyed. The access mode and lock time-out choose the
 * parameter block at each start. Every start, commit and rollback sent to the server is counted in
 * the attachment's server-call figures.
 */
#include "core/db/transaction.h"

#include "core/db/attachment.h"
#include "core/db/firebird_client.h"

#include <QScopeGuard>
#include <ibase.h>

using namespace Firebird;

namespace taxi::db {

Transaction::Transaction(Attachment& attachment, Access access) : m_attachment(attachment), m_access(access) {
    m_attachment.enlist(this);
}

Transaction::~Transaction() {
    try {
        // Work still open when the object goes is committed. If the commit fails with DbError, the
        // handle is released locally instead, so the error does not leave the destructor.
        commitIfActive();
    } catch (const DbError&) {
        forget();
    }
    m_attachment.delist(this);
}

ITransaction* Transaction::ensureStarted() {
    if (!m_handle) {
        fb::guarded([&] {
            fb::Status status;
            ++m_attachment.serverCalls().transactionStarts;
            // The plain read-write case with no time-out starts with an empty parameter block and
            // skips the builder.
            if (m_access == Access::ReadWrite && m_lockTimeoutSeconds == 0) {
                m_handle = m_attachment.handle()->startTransaction(&status, 0, nullptr);
                return;
            }
            IXpbBuilder* tpb = fb::util()->getXpbBuilder(&status, IXpbBuilder::TPB, nullptr, 0);
            // The guard disposes of the builder on every exit from the lambda, including a throw.
            const auto disposeTpb = qScopeGuard([tpb] { tpb->dispose(); });
            // The read-only mode uses nowait, so it never waits on a lock and takes no time-out.
            if (m_access == Access::ReadCommittedReadOnly) {
                for (const unsigned char item :
                     {isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_read, isc_tpb_nowait})
                    tpb->insertTag(&status, item);
            } else {
                for (const unsigned char item : {isc_tpb_concurrency, isc_tpb_write, isc_tpb_wait})
                    tpb->insertTag(&status, item);
                // Read here only, so setLockTimeout(5) changes nothing until the next start. After
                // that, a row conflict waits up to five seconds.
                tpb->insertInt(&status, isc_tpb_lock_timeout, m_lockTimeoutSeconds);
            }
            m_handle = m_attachment.handle()->startTransaction(&status, tpb->getBufferLength(&status),
                                                               tpb->getBuffer(&status));
        });
    }
    return m_handle;
}

void Transaction::commitIfActive() {
    if (!m_handle)
        return;
    fb::guarded([&] {
        fb::Status status;
        ++m_attachment.serverCalls().commits;
        m_handle->commit(&status); // a successful commit releases the interface
        m_handle = nullptr;
    });
}

void Transaction::rollbackIfActive() {
    if (!m_handle)
        return;
    fb::guarded([&] {
        fb::Status status;
        ++m_attachment.serverCalls().rollbacks;
        m_handle->rollback(&status);
        m_handle = nullptr;
    });
}

// Neither commits nor rolls back. The server is not called, only the local interface is released.
void Transaction::forget() {
    if (m_handle) {
        m_handle->release();
        m_handle = nullptr;
    }
}

} // namespace taxi::db
