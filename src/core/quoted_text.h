#pragma once

#include <QString>
#include <QStringView>

namespace taxi {

// The most characters of a terminal's text that a line for the operator quotes.
constexpr qsizetype kMaxQuotedLength = 200;

// A terminal's text made fit to stand inside one line of the monitoring log or of an error message:
// at most kMaxQuotedLength characters of it, "…" where it was cut, and every line break or other control
// character shown as "·", so that what a terminal sends can neither flood the operator's screen nor
// forge lines of its own.
QString quotedForOperator(QStringView text);

} // namespace taxi
