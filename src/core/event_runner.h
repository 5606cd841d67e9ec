#pragma once

#include <functional>

namespace taxi {

class DataModule;
class Operator;

// Runs the handling of one event (a socket event, a tick, a database alert, an operator's action) as
// one unit of work: what the service's own statements wrote is committed when the event ends, before
// the next event is taken, so that no row stays locked and hidden from the dispatchers while the
// service waits. An error the handler does not catch ends it, goes to the operator's error display
// and rolls back what the event wrote, so that nothing is left half-written (the journal's entries
// aside, which are kept).
//
// An event raised from inside another one (a handler closes a connection, and that connection's
// disconnect handling runs at once) is part of the outer event: its error ends the outer handler
// too, and nothing is committed before the outer event ends. Only an event taken by a nested event
// loop, under a modal box, is an event of its own.
class EventRunner {
public:
    EventRunner(Operator& op, DataModule& data) : m_operator(op), m_data(data) {}

    void run(const std::function<void()>& handler);
    // The same for work nobody waits for (the reaction to another program's change): its failure rolls it
    // back like any other but is not worth the operator's attention.
    void runQuietly(const std::function<void()>& handler);
    // One unit of work inside the event being handled (each request of a chunk a terminal sent): what it
    // wrote is committed as soon as it has run, so that a later unit's failure leaves it in place. Its
    // own failure is the event's.
    void runAsUnit(const std::function<void()>& work);
    // Shows the error of a handler that failed; for callers that catch to carry on.
    void reportCurrentException();

private:
    enum class Failure { Reported, Quiet };
    void runOutermost(const std::function<void()>& handler, Failure failure);

    Operator& m_operator;
    DataModule& m_data;
    // The event loop level of the event being handled; -1 between events.
    int m_eventLoopLevel = -1;
};

} // namespace taxi
