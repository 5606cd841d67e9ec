#pragma once

#include <QtGlobal>

namespace taxi::db {

// The requests one connection has sent the database server, counted by the layer as it makes the calls:
// plain counters, bumped on the one thread that does the service's database work.
//
// A round trip is a request that the client library sends and the server answers. Each start of a
// transaction, prepare (the statement's description comes back with it), run of a statement that is not a
// SELECT, commit and rollback is one. A SELECT's cursor costs no round trip of its own: the client library
// holds the open back and sends it with the request for the first batch of rows, so `fetches` counts the
// cursor's first batch and every further one (see fetchesForRows; the client asks for the next batch while
// it still reads the last). Closing a cursor and releasing a prepared statement wait for the next request
// and travel with it. `other` counts the rest, each call one: a database information request (the link
// test), an event registration (renewed after every alert), and the calls on a text blob (its open, each
// read, its close: an upper bound, the client reads ahead). Attaching, detaching and cancelling an event
// registration are not counted.
//
// A commit is a round trip like the others, and counted on its own as well: each is a forced write on the
// server, which costs more than the rest.
struct ServerCalls {
    quint64 transactionStarts = 0;
    quint64 prepares = 0;
    quint64 executes = 0;
    quint64 cursors = 0; // cursors opened; their round trips are in `fetches`
    quint64 fetches = 0;
    quint64 commits = 0;
    quint64 rollbacks = 0;
    quint64 other = 0;

    quint64 roundTrips() const {
        return transactionStarts + prepares + executes + fetches + commits + rollbacks + other;
    }

    ServerCalls& operator+=(const ServerCalls& more);
    ServerCalls& operator-=(const ServerCalls& less);
    friend ServerCalls operator+(ServerCalls a, const ServerCalls& b) { return a += b; }
    friend ServerCalls operator-(ServerCalls a, const ServerCalls& b) { return a -= b; }
    bool operator==(const ServerCalls&) const = default;
};

// How many fetch requests the client library sends for a cursor that returns that many rows with that
// message length (bytes): one for the open and the first batch of rows, and one more for every full batch.
// A batch holds a few hundred short rows (500 at most) or about 128 KiB of wide ones; the figures were
// measured on the wire, and are exact for short rows and within one fetch for wide ones.
quint64 fetchesForRows(quint64 rows, unsigned messageLength);

} // namespace taxi::db
