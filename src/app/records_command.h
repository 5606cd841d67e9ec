#pragma once

#include <QStringList>

namespace taxi {

// `taxi-gprs records COMMAND …`: the records page's operations on the working folder's TAXI_GPRS.FDB from
// a shell, for a server without a display. The arguments are the program's own (the program's name first).
// Returns the exit status: 0 when done, 1 when refused or failed.
int runRecordsCommand(const QStringList& arguments);

} // namespace taxi
