/*
 * Checks frameChunk, which appends each chunk to a RequestBuffer and hands every complete request,
 * including any text before its opening '@', to a handler in order. A data-driven case feeds a
 * row's chunks one after another into one buffer. It then compares the requests handed on and the
 * text left pending, across split requests, empty chunks and the two length limits. Two more cases
 * show that isKeepAlive needs an exact match and that a handler answering Stop ends the framing of
 * its chunk.
 */
#include "net/framing.h"

#include <QByteArrayList>
#include <QTest>
#include <deque>

using taxi::net::AfterRequest;
using taxi::net::frameChunk;
using taxi::net::isKeepAlive;
using taxi::net::kMaxPendingRequest;
using taxi::net::kMaxRequestLength;
using taxi::net::RequestBuffer;

class TestFraming : public QObject {
    Q_OBJECT

private slots:
    void framesChunksIntoRequests_data();
    void framesChunksIntoRequests();
    void keepAliveIsOnlyTheExactText();
    void handlerThatStopsDropsTheRestOfTheChunk();
};

namespace {

// Bytes without any '@', so only the marks written beside a filler frame anything.
QByteArray filler(qsizetype length) {
    return QByteArray(length, 'x');
}

} // namespace

void TestFraming::framesChunksIntoRequests_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QByteArray>("pending");

    // The framer hands the keep-alive on like any request; the dispatcher is the one that skips it.
    QTest::newRow("keep-alive") << QByteArrayList{"@+@"} << QByteArrayList{"@+@"} << QByteArray();
    QTest::newRow("stray character before keep-alive")
        << QByteArrayList{"x@+@"} << QByteArrayList{"x@+@"} << QByteArray();
    QTest::newRow("two requests in one chunk")
        << QByteArrayList{"@PZ7@@S@"} << QByteArrayList{"@PZ7@", "@S@"} << QByteArray();
    QTest::newRow("request split over two chunks")
        << QByteArrayList{"@PZ", "7@"} << QByteArrayList{"@PZ7@"} << QByteArray();
    QTest::newRow("empty request") << QByteArrayList{"@@"} << QByteArrayList{"@@"} << QByteArray();
    QTest::newRow("characters before the opening mark stay in front")
        << QByteArrayList{"ab", "c@S@"} << QByteArrayList{"abc@S@"} << QByteArray();
    QTest::newRow("unfinished request waits")
        << QByteArrayList{"@S@@PZ"} << QByteArrayList{"@S@"} << QByteArray("@PZ");
    QTest::newRow("empty chunk changes nothing")
        << QByteArrayList{"@PZ", "", "7@"} << QByteArrayList{"@PZ7@"} << QByteArray();

    // Markless pending text of exactly kMaxPendingRequest bytes is kept; the next row shows that
    // one byte more empties the buffer.
    QTest::newRow("chunk without mark up to the limit is kept")
        << QByteArrayList{filler(kMaxPendingRequest)} << QByteArrayList{} << filler(kMaxPendingRequest);
    QTest::newRow("chunk without mark past the limit empties the buffer")
        << QByteArrayList{filler(kMaxPendingRequest + 1)} << QByteArrayList{} << QByteArray();
    // The dropped request goes whole, its closing mark with it: the next request is framed as sent.
    QTest::newRow("open request pushed past the limit by a chunk without mark is dropped whole")
        << QByteArrayList{"@" + filler(kMaxPendingRequest - 1), "xx", "S@@PZ7@"} << QByteArrayList{"@PZ7@"}
        << QByteArray();
    QTest::newRow("long request closed in the next chunk with a mark")
        << QByteArrayList{"@" + filler(1500), "y@"} << QByteArrayList{"@" + filler(1500) + "y@"}
        << QByteArray();
    QTest::newRow("long request in one chunk") << QByteArrayList{"@" + filler(1500) + "@"}
                                               << QByteArrayList{"@" + filler(1500) + "@"} << QByteArray();
    // The first chunk leaves kMaxPendingRequest bytes pending, so the opening mark of "@S@" would
    // carry the buffer past the limit; that request is dropped and "@PZ7@" behind it runs.
    QTest::newRow("opening mark on a full buffer drops that request")
        << QByteArrayList{filler(kMaxPendingRequest), "@S@@PZ7@"} << QByteArrayList{"@PZ7@"} << QByteArray();
    QTest::newRow("long text in front of an opening mark in the same chunk drops that request")
        << QByteArrayList{filler(3 * kMaxRequestLength) + "@S@@PZ7@"} << QByteArrayList{"@PZ7@"}
        << QByteArray();
    // Counting both marks, this request is kMaxRequestLength bytes, the longest that runs; the
    // next row adds one byte and loses it, while "@S@" after it still runs.
    QTest::newRow("request of the longest length runs")
        << QByteArrayList{"@" + filler(kMaxRequestLength - 2) + "@"}
        << QByteArrayList{"@" + filler(kMaxRequestLength - 2) + "@"} << QByteArray();
    QTest::newRow("request one longer is dropped whole, also in one chunk")
        << QByteArrayList{"@" + filler(kMaxRequestLength - 1) + "@@S@"} << QByteArrayList{"@S@"}
        << QByteArray();
    // The middle request, 1 + 1800 + 1 bytes, runs; the last spans two chunks at kMaxRequestLength
    // + 2 bytes and is dropped, yet "@PZ7@" in its closing chunk is framed.
    QTest::newRow("overlong request over several chunks with marks is dropped whole")
        << QByteArrayList{"@S@@" + filler(900), filler(900) + "@@" + filler(kMaxRequestLength / 2),
                          filler(kMaxRequestLength / 2) + "@@PZ7@"}
        << QByteArrayList{"@S@", "@" + filler(1800) + "@", "@PZ7@"} << QByteArray();
    QTest::newRow("chunks without mark are skipped while a request is dropped")
        << QByteArrayList{"@" + filler(kMaxRequestLength), "xx", "x@", "@S@"} << QByteArrayList{"@S@"}
        << QByteArray();
    // With kMaxPendingRequest - 1 bytes pending, the opening mark brings the buffer exactly to the
    // limit, which is allowed, so the stray text travels in front of "@S@".
    QTest::newRow("opening mark reaching the limit is kept")
        << QByteArrayList{filler(kMaxPendingRequest - 1), "@S@"}
        << QByteArrayList{filler(kMaxPendingRequest - 1) + "@S@"} << QByteArray();
}

void TestFraming::framesChunksIntoRequests() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArray, pending);

    RequestBuffer buffer;
    QByteArrayList dispatched;
    QByteArrayList bufferWhileDispatching;
    for (const QByteArray& chunk : chunks) {
        frameChunk(chunk, buffer, [&](const QByteArray& request) {
            dispatched << request;
            // In the row "@S@@PZ" this records an empty buffer while "@S@" runs: the unfinished
            // "@PZ" is not yet pending at that point.
            bufferWhileDispatching << buffer.pending;
            return AfterRequest::GoOn;
        });
    }

    QCOMPARE(dispatched, requests);
    QCOMPARE(buffer.pending, pending);
    // A request leaves the buffer before it runs, so that a handler resetting the slot loses nothing.
    QCOMPARE(bufferWhileDispatching, QByteArrayList(requests.size(), QByteArray()));
}

void TestFraming::keepAliveIsOnlyTheExactText() {
    QVERIFY(isKeepAlive("@+@"));
    // A prefix, a doubled '+' and an empty request all fail; only the three bytes "@+@" count.
    QVERIFY(!isKeepAlive("x@+@"));
    QVERIFY(!isKeepAlive("@++@"));
    QVERIFY(!isKeepAlive("@@"));
}

// A handler that closed its own connection stops the framing: nothing more of that chunk runs.
void TestFraming::handlerThatStopsDropsTheRestOfTheChunk() {
    RequestBuffer buffer;
    QByteArrayList dispatched;
    frameChunk("@S@@CLOSE@@PZ7@@S", buffer, [&](const QByteArray& request) {
        dispatched << request;
        return request == "@CLOSE@" ? AfterRequest::Stop : AfterRequest::GoOn;
    });

    // Besides "@PZ7@", the unfinished "@S" is not kept either: after Stop nothing of the chunk
    // reaches the buffer.
    QCOMPARE(dispatched, (QByteArrayList{"@S@", "@CLOSE@"}));
    QCOMPARE(buffer.pending, QByteArray());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFraming)
#include "test_framing.moc"
