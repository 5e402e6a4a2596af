#include "utils/base64.h"

#include <QtTest>

using Bytes = std::optional<QByteArray>;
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
        QTest::newRow("unpadded") << "aGVsbG8" << Bytes("hello");
        QTest::newRow("whole groups") << "aGVsbG8h" << Bytes("hello!");
        QTest::newRow("all alphabet") << "+/+/" << Bytes(QByteArray("\xfb\xff\xbf", 3));
        QTest::newRow("url-safe alphabet") << "-_-_" << Bytes();
        QTest::newRow("white space") << "aGVs bG8=" << Bytes();
        QTest::newRow("line break") << "aGVs\nbG8=" << Bytes();
        QTest::newRow("padding inside") << "aG=sbG8=" << Bytes();
        QTest::newRow("too much padding") << "aGk===" << Bytes();
        QTest::newRow("padding without a group") << "aGVsbG8h=" << Bytes();
        QTest::newRow("one stray character") << "aGVsb" << Bytes();
        QTest::newRow("non-ASCII") << QString::fromUtf8("aGVs\u00e9G8=") << Bytes();
        QTest::newRow("wide lookalike") << QString(QChar(0x0141)) + "Gk=" << Bytes();
    }
    void decode() {
        QFETCH(QString, text);
        QFETCH(Bytes, expected);
        QCOMPARE(decodeBase64Strict(text), expected);
    }

    void agreesWithQtOnRandomData() {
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
