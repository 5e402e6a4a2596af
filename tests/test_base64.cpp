/*
 * Checks decodeBase64Strict, which gives back no value for text that is not strict standard Base64
 * and the decoded bytes otherwise. A table of accepted and refused inputs comes first, then every
 * position of a clean text tried with each of several foreign characters, then round trips of
 * random bytes encoded by Qt.
 */
#include "net/base64.h"

#include <QtTest>

using Bytes = std::optional<QByteArray>;
// Registering the optional type lets it be a QTest data column and be compared with QCOMPARE,
// where an empty optional stands for a refused text.
Q_DECLARE_METATYPE(Bytes)

class TestBase64 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Bytes>("expected");
        QTest::newRow("empty") << "" << Bytes(QByteArray());
        QTest::newRow("padded two") << "aGk=" << Bytes("hi");
        QTest::newRow("padded one") << "aGVsbG8=" << Bytes("hello");
        // Missing padding is accepted, while a wrong amount of padding is refused.
        QTest::newRow("unpadded") << "aGVsbG8" << Bytes("hello");
        QTest::newRow("whole groups") << "aGVsbG8h" << Bytes("hello!");
        QTest::newRow("all alphabet") << "+/+/" << Bytes(QByteArray("\xfb\xff\xbf", 3));
        QTest::newRow("url-safe alphabet") << "-_-_" << Bytes();
        QTest::newRow("white space") << "aGVs bG8=" << Bytes();
        QTest::newRow("line break") << "aGVs\nbG8=" << Bytes();
        QTest::newRow("padding inside") << "aG=sbG8=" << Bytes();
        QTest::newRow("too much padding") << "aGk===" << Bytes();
        // Eight characters make two whole groups, so any '=' after them has no group to pad.
        QTest::newRow("padding without a group") << "aGVsbG8h=" << Bytes();
        // Five characters leave one character in the last group, too few for even one byte.
        QTest::newRow("one stray character") << "aGVsb" << Bytes();
        QTest::newRow("non-ASCII") << QString::fromUtf8("aGVs\u00e9G8=") << Bytes();
        QTest::newRow("wide lookalike") << QString(QChar(0x0141)) + "Gk=" << Bytes();
    }
    void decode() {
        QFETCH(QString, text);
        QFETCH(Bytes, expected);
        QCOMPARE(decodeBase64Strict(text), expected);
    }

    // A character outside the alphabet is refused wherever it stands, also far into a text and
    // when only its low byte would be a letter of the alphabet.
    void refusesAStrangerAnywhere() {
        // 48 bytes encode to exactly 64 characters with no padding, so every position replaced
        // below lies inside a full group.
        const QString clean = QString::fromLatin1(QByteArray(48, '\x5a').toBase64());
        QVERIFY(decodeBase64Strict(clean));
        for (const char16_t stranger : {u'*', u'-', u'_', u' ', u'\0', u'\x7f', char16_t(0x0141),
                                        char16_t(0x012F), char16_t(0x2B2B), char16_t(0xFF41)}) {
            for (qsizetype at = 0; at < clean.size(); ++at) {
                QString text = clean;
                text[at] = QChar(stranger);
                QVERIFY2(
                    !decodeBase64Strict(text),
                    qPrintable(QStringLiteral("U+%1 at %2").arg(int(stranger), 4, 16).arg(at)));
            }
        }
    }

    void agreesWithQtOnRandomData() {
        // Lengths 0 to 5 cover every remainder modulo 3, and the two large lengths check long
        // input.
        for (int length : {0, 1, 2, 3, 4, 5, 1000, 65537}) {
            QByteArray bytes(length, Qt::Uninitialized);
            for (char& b : bytes)
                b = static_cast<char>(QRandomGenerator::global()->bounded(256));
            const QString text = QString::fromLatin1(bytes.toBase64());
            QCOMPARE(decodeBase64Strict(text), Bytes(bytes));
        }
    }
};

QTEST_MAIN(TestBase64)
#include "test_base64.moc"
