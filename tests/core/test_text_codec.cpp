#include "core/text_codec.h"

#include <QTest>

using namespace taxi;

// The code page at the service's edges: what a text becomes as Windows-1251 bytes.
class TextCodecTest : public QObject {
    Q_OBJECT

private slots:
    void writesWindows1251_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("Ukrainian letters and signs")
            << QStringLiteral("Тест Ґґ Її Єє ’ №")
            << QByteArray("\xD2\xE5\xF1\xF2 \xA5\xB4 \xAF\xBF \xAA\xBA \x92 \xB9");
        QTest::newRow("ASCII and line ends") << QStringLiteral("a=1\r\n") << QByteArray("a=1\r\n");
        // One '?' for each character the code page lacks, not the converter's control character 0x1A.
        QTest::newRow("emoji") << QStringLiteral("Так 😀") << QByteArray("\xD2\xE0\xEA ?");
        QTest::newRow("other scripts") << QStringLiteral("Ναι 中") << QByteArray("??? ?");
        // Byte 0x98 stands for no character; what reads back from it is not written again.
        QTest::newRow("the code page's gap") << fromWin1251("\x98") << QByteArray("?");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void writesWindows1251() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);

        QCOMPARE(toWin1251(text), bytes);
        QCOMPARE(keptByWin1251(text), fromWin1251(bytes));
    }
};

QTEST_GUILESS_MAIN(TextCodecTest)
#include "test_text_codec.moc"
