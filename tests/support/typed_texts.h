#pragma once

#include <QByteArray>
#include <QString>

namespace taxi::test {

// Free text as the current terminals send it: Base64 of the text's UTF-8 bytes.
QByteArray terminalUtf8Text(const QString& text);

// Rows for a Qt Test table whose first two columns are the Base64 text a terminal sends (QByteArray) and
// the text the dispatchers must read back from the database (QString): what drivers type, in both
// encodings their terminals use, with letters the code page has and characters it lacks.
void addTypedTextRows();

} // namespace taxi::test
