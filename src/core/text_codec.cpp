#include "core/text_codec.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

#include <bitset>

namespace taxi {

namespace {

constexpr const char* kCodePage = "windows-1251";

// The characters of the code page's 256 bytes. Byte 0x98 has none; the converter passes it through as
// the control character U+0098, which is therefore left out, like the other C1 controls no byte means.
const std::bitset<0x10000>& codePageCharacters() {
    static const std::bitset<0x10000> characters = [] {
        std::bitset<0x10000> set;
        QByteArray bytes(256, '\0');
        for (int byte = 0; byte < 256; ++byte)
            bytes[byte] = char(byte);
        for (const QChar character : fromWin1251(bytes)) {
            if (character.unicode() < 0x80 || character.unicode() > 0x9F)
                set.set(character.unicode());
        }
        return set;
    }();
    return characters;
}

} // namespace

QString fromWin1251(QByteArrayView bytes) {
    QStringDecoder decoder(kCodePage);
    return decoder(bytes);
}

QByteArray toWin1251(QStringView text) {
    // The converter itself would write the substitute control character 0x1A for what it cannot hold;
    // the operators' own tools write '?', and so do we.
    QStringEncoder encoder(kCodePage, QStringConverter::Flag::Default);
    return encoder(keptByWin1251(text));
}

bool win1251Holds(char32_t character) {
    return character < 0x10000 && codePageCharacters().test(character);
}

QString keptByWin1251(QStringView text) {
    QString kept;
    kept.reserve(text.size());
    // By code points, so that a character beyond the basic plane (two UTF-16 units) gives one '?'.
    for (const char32_t character : text.toUcs4())
        kept.append(win1251Holds(character) ? QChar(char16_t(character)) : QLatin1Char('?'));
    return kept;
}

} // namespace taxi
