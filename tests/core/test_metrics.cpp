#include "core/metrics.h"
#include "support/metrics_page.h"

#include <QTest>

using namespace taxi;

namespace {

QString page(const Metrics& metrics) {
    return test::metricsPage(metrics);
}

double value(const QString& page, const QString& series) {
    return test::seriesValue(page, series);
}

} // namespace

// The figures as dashboards and alerts read them: a bucket counts what took at most its bound, and the
// longest gap between ticks is the longest seen, not the last.
class MetricsTest : public QObject {
    Q_OBJECT

private slots:
    void latencyBucketsCountWhatTookAtMostTheirBound_data() {
        QTest::addColumn<qint64>("tookNs");
        QTest::addColumn<double>("firstBound"); // the lowest bound whose bucket counts it; 0: only +Inf
        QTest::newRow("exactly on the lowest bound") << qint64(100'000) << 0.0001;
        QTest::newRow("a nanosecond over it") << qint64(100'001) << 0.00025;
        QTest::newRow("nothing at all") << qint64(0) << 0.0001;
        QTest::newRow("a second") << qint64(1'000'000'000) << 1.0;
        QTest::newRow("past the highest bound") << qint64(11'000'000'000) << 0.0;
    }

    void latencyBucketsCountWhatTookAtMostTheirBound() {
        QFETCH(qint64, tookNs);
        QFETCH(double, firstBound);
        Metrics metrics;
        metrics.requestHandled(QStringLiteral("@PZ7@"), std::chrono::nanoseconds(tookNs));
        const QString text = page(metrics);
        const QString bucket = QStringLiteral("taxi_gprs_request_duration_seconds_bucket{le=\"%1\"}");
        for (const double bound : Metrics::kLatencyBounds) {
            const double expected = firstBound != 0 && bound >= firstBound ? 1 : 0;
            QVERIFY2(value(text, bucket.arg(bound)) == expected, qPrintable(bucket.arg(bound) + text));
        }
        QCOMPARE(value(text, bucket.arg(QStringLiteral("+Inf"))), 1.0);
        QCOMPARE(value(text, QStringLiteral("taxi_gprs_request_duration_seconds_count")), 1.0);
        QCOMPARE(value(text, QStringLiteral("taxi_gprs_request_duration_seconds_sum")), double(tookNs) / 1e9);
    }

    void longestTickGapIsTheLongestSeen() {
        Metrics metrics;
        metrics.tickHandled();
        QTest::qWait(200);
        metrics.tickHandled();
        metrics.tickHandled(); // right after: a short gap must not replace the long one
        const double longest = value(page(metrics), QStringLiteral("taxi_gprs_tick_longest_gap_seconds"));
        QVERIFY2(longest >= 0.19, qPrintable(QString::number(longest)));
        QCOMPARE(value(page(metrics), QStringLiteral("taxi_gprs_ticks_total")), 3.0);
    }
};

QTEST_GUILESS_MAIN(MetricsTest)
#include "test_metrics.moc"
