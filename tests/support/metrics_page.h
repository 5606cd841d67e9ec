#pragma once

#include <QString>

namespace taxi {
class Metrics;
}

namespace taxi::test {

// The page the metrics port serves, written from the service's figures as the web server writes it.
QString metricsPage(const Metrics& metrics);

// A series' value on a page in the Prometheus text format (name and labels as written there); -1 when the
// page does not have it.
double seriesValue(const QString& page, const QString& series);

} // namespace taxi::test
