#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Text is Unicode inside the service and Windows-1251 at its edges: the databases,
// the settings file, the monitoring files and the terminals' wire.
namespace taxi {

QString fromWin1251(QByteArrayView bytes);
// Characters the code page lacks are written as '?', one for each.
QByteArray toWin1251(QStringView text);

// Whether the code page has a byte for the character.
bool win1251Holds(char32_t character);

// The text as Windows-1251 keeps it: every character the code page lacks (an emoji, another script's
// letter) becomes one '?', so its length is the length it will have where it is stored.
QString keptByWin1251(QStringView text);

} // namespace taxi
