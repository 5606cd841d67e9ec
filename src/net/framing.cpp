#include "net/framing.h"

#include <algorithm>
#include <utility>

namespace taxi::net {

namespace {

constexpr char kMark = '@';

qsizetype nextMark(QByteArrayView chunk, qsizetype from) {
    const auto found = std::find(chunk.begin() + from, chunk.end(), kMark);
    return found == chunk.end() ? -1 : qsizetype(found - chunk.begin());
}

// Empties the buffer. When it held an opening "@", the rest of that request is skipped up to its
// closing "@": taken as an opening, that mark would put every later request of the terminal out of step.
void drop(RequestBuffer& buffer) {
    buffer.discarding = buffer.opened;
    buffer.pending.clear();
    buffer.opened = false;
}

} // namespace

void frameChunk(QByteArrayView chunk, RequestBuffer& buffer,
                const std::function<AfterRequest(const QByteArray& request)>& onRequest) {
    if (nextMark(chunk, 0) < 0) {
        if (buffer.discarding)
            return;
        // A terminal that never closes its request must not make the buffer grow without end.
        buffer.pending.append(chunk);
        if (buffer.pending.size() > kMaxPendingRequest)
            drop(buffer);
        return;
    }
    qsizetype at = 0;
    while (at < chunk.size()) {
        const qsizetype mark = nextMark(chunk, at);
        if (buffer.discarding) {
            if (mark < 0)
                return;
            buffer.discarding = false; // that mark closed the dropped request
            at = mark + 1;
            continue;
        }
        const qsizetype runEnd = mark < 0 ? chunk.size() : mark;
        buffer.pending.append(chunk.sliced(at, runEnd - at));
        at = runEnd;
        if (!buffer.opened && buffer.pending.size() > kMaxPendingRequest) {
            // Text in front of an opening "@" past the short limit: only its being too long matters now,
            // and the opening mark will drop it.
            buffer.pending.truncate(kMaxPendingRequest + 1);
        } else if (buffer.opened && buffer.pending.size() + (mark < 0 ? 0 : 1) > kMaxRequestLength) {
            drop(buffer);
            continue;
        }
        if (mark < 0)
            return;
        buffer.pending.append(kMark);
        at = mark + 1;
        if (!buffer.opened) {
            buffer.opened = true;
            // Only the opening "@" checks the short limit here: a long request whose closing "@"
            // arrives in this chunk or the next one that holds an "@" is still complete.
            if (buffer.pending.size() > kMaxPendingRequest)
                drop(buffer);
            continue;
        }
        // The buffer is emptied before the request runs: the request is no longer pending.
        const QByteArray request = std::exchange(buffer.pending, QByteArray());
        buffer.opened = false;
        if (onRequest(request) == AfterRequest::Stop)
            return;
    }
}

bool isKeepAlive(const QByteArray& request) {
    return request == QByteArrayView("@+@");
}

} // namespace taxi::net
