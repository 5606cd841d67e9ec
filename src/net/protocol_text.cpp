#include "net/protocol_text.h"

#include "core/text_codec.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <optional>

namespace taxi::net {

namespace {

constexpr int kFillMark = -1;
constexpr int kNotInAlphabet = -2;

int base64Value(QChar character) {
    const char16_t c = character.unicode();
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    if (c == u'=')
        return kFillMark;
    return kNotInAlphabet;
}

bool isAscii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return (byte & 0x80) == 0; });
}

// The text the bytes stand for when they are UTF-8 throughout; nothing when any part is not.
std::optional<QString> asUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Some short Windows-1251 texts are valid UTF-8 by chance: a capital letter followed by і, ї, є or ґ is a
// two-byte sequence, so an older terminal's "Ні" (CD B3) reads as the archaic Greek letter U+0373. Such a
// reading holds only two-byte characters the code page lacks, which a driver typing in UTF-8 hardly
// ever means, while the same bytes as Windows-1251 are Cyrillic letters throughout; that reading wins.
bool isWin1251ByChance(const QString& utf8Reading, QByteArrayView bytes) {
    const auto nonAscii = [](QChar character) {
        return character.unicode() >= 0x80;
    };
    const bool onlyLackingTwoByteCharacters =
        std::all_of(utf8Reading.begin(), utf8Reading.end(), [&](QChar character) {
            return !nonAscii(character) ||
                   (character.unicode() < 0x800 && !win1251Holds(character.unicode()));
        });
    if (!onlyLackingTwoByteCharacters)
        return false;
    const QString win1251Reading = fromWin1251(bytes);
    return std::all_of(win1251Reading.begin(), win1251Reading.end(), [&](QChar character) {
        return !nonAscii(character) || (character.isLetter() && character.script() == QChar::Script_Cyrillic);
    });
}

} // namespace

QString copyBetween(const QString& text, const QString& open, const QString& close) {
    const qsizetype openPosition = text.indexOf(open) + 1;
    const qsizetype closePosition = text.indexOf(close) + 1;
    const qsizetype count = closePosition - openPosition - 1;
    if (count <= 0)
        return {};
    return text.mid(openPosition, count);
}

QString extractBetween(const QString& text, const QString& open, const QString& close) {
    const qsizetype openIndex = text.indexOf(open);
    const qsizetype closeIndex = text.indexOf(close);
    if (openIndex < 0 || closeIndex < 0)
        return {};
    const qsizetype count = closeIndex - openIndex - open.size();
    if (count <= 0)
        return {};
    return text.mid(openIndex + open.size(), count);
}

QString element(const QString& tag, const QString& value) {
    return QLatin1Char('<') + tag + QLatin1Char('>') + value + QStringLiteral("</") + tag + QLatin1Char('>');
}

QByteArray decodeBase64Loosely(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::array<int, 4> group{};
    qsizetype collected = 0;
    for (const QChar character : text) {
        const int value = base64Value(character);
        if (value == kNotInAlphabet)
            continue;
        group[collected++] = value;
        if (collected < 4)
            continue;
        collected = 0;
        // A fill mark in the first two places is not Base64 at all; it is taken like any fill mark,
        // as the end of the data, so the group adds nothing and the bytes decoded so far stand.
        if (group[0] == kFillMark || group[1] == kFillMark)
            break;
        bytes.append(char((group[0] << 2) | (group[1] >> 4)));
        if (group[2] == kFillMark)
            break;
        bytes.append(char(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
        if (group[3] == kFillMark)
            break;
        bytes.append(char(((group[2] & 0x03) << 6) | group[3]));
    }
    return bytes;
}

QString decodeText(QStringView text) {
    const QByteArray bytes = decodeBase64Loosely(text);
    if (!isAscii(bytes)) {
        const std::optional<QString> utf8Reading = asUtf8(bytes);
        if (utf8Reading && !isWin1251ByChance(*utf8Reading, bytes))
            return keptByWin1251(*utf8Reading);
    }
    return keptByWin1251(fromWin1251(bytes));
}

QString base64OfUtf8(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

} // namespace taxi::net
