#include "support/typed_texts.h"

#include "support/fake_terminal.h"

#include <QTest>

namespace taxi::test {

QByteArray terminalUtf8Text(const QString& text) {
    return text.toUtf8().toBase64();
}

void addTypedTextRows() {
    const QString ukrainian = QStringLiteral("Ґанок під'їздом, є ліфт і двір’я");
    QTest::newRow("UTF-8 Cyrillic") << terminalUtf8Text(ukrainian) << ukrainian;
    QTest::newRow("Windows-1251 Cyrillic") << terminalText(ukrainian) << ukrainian;
    // Windows-1251 bytes that are also valid UTF-8 (a Greek letter each time): still the driver's word.
    QTest::newRow("Windows-1251 Ні") << terminalText(QStringLiteral("Ні")) << QStringLiteral("Ні");
    QTest::newRow("Windows-1251 НІ!") << terminalText(QStringLiteral("НІ!")) << QStringLiteral("НІ!");
    QTest::newRow("UTF-8 Ні") << terminalUtf8Text(QStringLiteral("Ні")) << QStringLiteral("Ні");
    const QString ascii = QStringLiteral("Stand 5, 'ok' (10 min)");
    QTest::newRow("plain ASCII") << terminalUtf8Text(ascii) << ascii;
    QTest::newRow("emoji") << terminalUtf8Text(QStringLiteral("Так 👍, дякую"))
                           << QStringLiteral("Так ?, дякую");
    QTest::newRow("other scripts") << terminalUtf8Text(QStringLiteral("Ναι, 好")) << QStringLiteral("???, ?");
    // Not UTF-8 (0xFF), and 0x98 is the one byte Windows-1251 leaves without a character.
    QTest::newRow("neither encoding") << QByteArray("\xFF\x98\xFE", 3).toBase64() << QStringLiteral("я?ю");
    QTest::newRow("empty") << QByteArray() << QString();
}

} // namespace taxi::test
