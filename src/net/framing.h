#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

// Cuts a terminal's byte stream into requests. A request runs from an opening "@" to the next "@";
// whatever arrived before the opening "@" stays in front of it. Framing knows nothing of sockets so
// that it can be tested and fuzzed on bytes alone.
namespace taxi::net {

// Text that arrives without any "@" may wait in the buffer up to this many bytes; past it the buffer is
// dropped. Terminals have always been held to this for text sent in pieces.
constexpr qsizetype kMaxPendingRequest = 1000;

// The longest request, marks included, that is executed at all. The terminals' longest requests (a
// complaint or a message, Base64 of a few hundred letters) stay far below it; anything longer is
// dropped whole, so that no connection can park a large buffer or make the handlers chew on it.
constexpr qsizetype kMaxRequestLength = 32 * 1024;

// One connection's framing state.
struct RequestBuffer {
    QByteArray pending;      // received bytes that do not yet form a complete request
    bool opened = false;     // pending holds the request's opening "@"
    bool discarding = false; // a request too long to keep is being skipped up to its closing "@"
};

// What the framing does after a request has run.
enum class AfterRequest { GoOn, Stop };

// Feeds one received chunk into a connection's buffer and hands every complete request, in order, to
// onRequest. When onRequest answers Stop (its connection is gone), the rest of the chunk is dropped.
//
// A request that grows too long is dropped whole, up to and including its closing "@", so that the
// stream stays in step: the terminal's next request is framed as it was sent.
void frameChunk(QByteArrayView chunk, RequestBuffer& buffer,
                const std::function<AfterRequest(const QByteArray& request)>& onRequest);

// The terminal's keep-alive, framed like any request but never answered: exactly "@+@".
bool isKeepAlive(const QByteArray& request);

} // namespace taxi::net
