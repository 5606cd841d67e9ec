/*
 * Renders the service's Prometheus registry in the text format and reads single series back from
 * such a page.
 */
#include "support/metrics_page.h"

#include "core/metrics.h"

#include <QStringList>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

namespace taxi::test {

QString metricsPage(const Metrics& metrics) {
    return QString::fromStdString(prometheus::TextSerializer().Serialize(metrics.registry()->Collect()));
}

double seriesValue(const QString& page, const QString& series) {
    for (const QString& line : page.split(QLatin1Char('\n'))) {
        // The trailing space keeps a prefix from matching a longer name; for example, 'x 3' yields
        // 3 for the series 'x'.
        if (line.startsWith(series + QLatin1Char(' ')))
            return line.section(QLatin1Char(' '), 1).toDouble();
    }
    return -1;
}

} // namespace taxi::test
