/*
 * Runs event handlers so that each outermost event is one unit of work. runOutermost records the
 * current event loop level, runs the handler, then commits the open writes on success or rolls
 * them back on failure. A handler started while an event at the same loop level is being handled
 * runs directly, and its exception propagates into the outer event. reportCurrentException
 * rethrows the exception in flight to pick the operator's message by its type.
 */
#include "core/event_runner.h"

#include "core/data_module.h"
#include "core/db/db_error.h"
#include "core/operator.h"
#include "core/service_error.h"

#include <QScopedValueRollback>
#include <QThread>
#include <exception>

namespace taxi {

// Must be called inside a catch handler, because the bare throw rethrows the exception being
// handled.
void EventRunner::reportCurrentException() {
    try {
        throw;
    } catch (const db::DbError& error) {
        m_operator.showError(error.message());
    } catch (const ServiceError& error) {
        m_operator.showError(error.message());
    } catch (const std::exception& error) {
        m_operator.showError(QString::fromUtf8(error.what()));
    }
}

void EventRunner::run(const std::function<void()>& handler) {
    // Equal levels mean an event of this loop is still being handled. An event taken by a nested
    // modal loop has a higher level and counts as its own.
    if (m_eventLoopLevel == QThread::currentThread()->loopLevel()) {
        handler(); // raised by the event being handled: its failure is that event's failure
        return;
    }
    runOutermost(handler, Failure::Reported);
}

void EventRunner::runQuietly(const std::function<void()>& handler) {
    if (m_eventLoopLevel != QThread::currentThread()->loopLevel()) {
        runOutermost(handler, Failure::Quiet);
        return;
    }
    // Only std::exception is swallowed here. Anything else still reaches the enclosing handler.
    try {
        handler();
    } catch (const std::exception&) {
        // nobody waits for this work
    }
}

void EventRunner::runAsUnit(const std::function<void()>& work) {
    // If the work throws, the commit is skipped. The enclosing event's rollback then covers only
    // what was written since the last commit.
    work();
    m_data.commitOpenWrites();
}

void EventRunner::runOutermost(const std::function<void()>& handler, Failure failure) {
    // Restores the previous level on exit: -1 between events, or the outer event's level after a
    // nested loop's event.
    const QScopedValueRollback handling(m_eventLoopLevel, QThread::currentThread()->loopLevel());
    bool failed = false;
    try {
        handler();
    } catch (const std::exception&) {
        failed = true;
        if (failure == Failure::Reported)
            reportCurrentException();
    }
    // A failed commit or rollback is shown even for quiet work.
    try {
        if (failed)
            m_data.rollBackOpenWrites();
        else
            m_data.commitOpenWrites();
    } catch (...) {
        reportCurrentException();
    }
}

} // namespace taxi
