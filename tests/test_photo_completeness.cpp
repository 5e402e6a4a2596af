#include "platform/photo_completeness.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Every case is a real file in a temporary folder. Whole photos come from Qt's own encoders,
// the sample photos and a few built by hand; each is then cut where a camera's writes could
// have stopped.
namespace {

using C = PhotoCompleteness;

const QString samplesFolder = QStringLiteral(ZELBRIN_SOURCE_DIR "/samples");

QImage picture() {
    // Enough detail that the encoders write real image data, not a few bytes.
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) % 256));
    }
    return image;
}

QByteArray encode(const QImage& image, const QByteArray& format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return {};
    return buffer.data();
}

// A 1 × 1 GIF89a (Qt reads GIF but does not write it).
QByteArray handMadeGif() {
    return QByteArray::fromHex("474946383961"         // GIF89a
                               "01000100800000"       // screen 1 × 1, a colour table of two
                               "000000ffffff"         // the colour table
                               "21f90401000000"       // graphic control: transparent index 0
                               "00"                   // its terminator
                               "2c000000000100010000" // image descriptor
                               "0202440100"           // LZW data
                               "3b");                 // trailer
}

// A RIFF file with one chunk of the given payload size (odd sizes get no pad byte here).
QByteArray riff(int payload) {
    QByteArray body = "WAVE";
    body += "data";
    const quint32 size = quint32(payload);
    for (int shift = 0; shift < 32; shift += 8)
        body += char((size >> shift) & 0xFF);
    body += QByteArray(payload, 'x');
    QByteArray file = "RIFF";
    const quint32 total = quint32(body.size());
    for (int shift = 0; shift < 32; shift += 8)
        file += char((total >> shift) & 0xFF);
    return file + body;
}

// A JPEG carrying a whole smaller JPEG in an APP1 segment, as the EXIF thumbnail is carried,
// and where that embedded picture ends.
struct WithThumbnail {
    QByteArray file;
    qsizetype thumbnailEnd;
};
WithThumbnail withThumbnail(const QByteArray& main, const QByteArray& thumbnail) {
    QByteArray payload = QByteArray("Exif\0\0", 6) + thumbnail;
    const int length = int(payload.size()) + 2;
    QByteArray app1 = QByteArray::fromHex("ffe1");
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    const qsizetype thumbnailEnd = 2 + app1.size() + payload.size();
    return {main.left(2) + app1 + payload + main.mid(2), thumbnailEnd};
}

void addRow(const QString& name, const QByteArray& content, C expected) {
    QTest::newRow(qPrintable(name)) << content << expected;
}

// The whole file, and cut where a writer could have stopped: halfway, before its last byte,
// after its first bytes.
void addWholeAndCuts(const QString& name, const QByteArray& whole) {
    addRow(name + QStringLiteral(", whole"), whole, C::Complete);
    addRow(name + QStringLiteral(", half"), whole.left(whole.size() / 2), C::Incomplete);
    addRow(name + QStringLiteral(", all but the last byte"), whole.chopped(1), C::Incomplete);
    addRow(name + QStringLiteral(", header only"), whole.left(16), C::Incomplete);
}

} // namespace

class TestPhotoCompleteness : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void judgesTheContent_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<C>("expected");

        const QImage image = picture();
        const QByteArray jpeg = encode(image, "jpeg");
        QVERIFY(jpeg.endsWith("\xFF\xD9"));
        addWholeAndCuts(QStringLiteral("JPEG"), jpeg);
        addWholeAndCuts(QStringLiteral("PNG"), encode(image, "png"));
        addWholeAndCuts(QStringLiteral("BMP"), encode(image, "bmp"));
        const QByteArray gif = handMadeGif();
        QVERIFY(!QImage::fromData(gif, "GIF").isNull());
        addWholeAndCuts(QStringLiteral("GIF"), gif);
        if (QImageWriter::supportedImageFormats().contains("webp"))
            addWholeAndCuts(QStringLiteral("WebP"), encode(image, "webp"));
        else
            qInfo("no WebP writer: WebP files are covered by the hand-made RIFF cases only");

        const QStringList samples =
            QDir(samplesFolder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
        QVERIFY(!samples.isEmpty());
        for (const QString& sample : samples) {
            QFile file(samplesFolder + u'/' + sample);
            QVERIFY(file.open(QIODevice::ReadOnly));
            addWholeAndCuts(QStringLiteral("sample ") + sample, file.readAll());
        }

        // Padding that cameras write after the end marker, and cut files that end in bytes
        // that look like it.
        const QByteArray zeros2(2, '\0');
        const QByteArray fill3(3, '\xFF');
        addRow("JPEG padded with zeros", jpeg + zeros2, C::Complete);
        addRow("JPEG padded with 0xFF", jpeg + fill3, C::Complete);
        addRow("JPEG padded with zeros and 0xFF", jpeg + QByteArray::fromHex("00ff00ffff00"),
               C::Complete);
        addRow("JPEG padded with 64 KiB of zeros", jpeg + QByteArray(64 * 1024, '\0'), C::Complete);
        addRow("JPEG padded beyond what is looked through", jpeg + QByteArray(80 * 1024, '\0'),
               C::Incomplete);
        // The marker's two bytes fall into different reads from the end.
        for (const int padding : {4095, 4096, 4097})
            addRow(QStringLiteral("JPEG padded with %1 bytes of 0xFF").arg(padding),
                   jpeg + QByteArray(padding, '\xFF'), C::Complete);
        addRow("JPEG cut, then zeros", jpeg.left(jpeg.size() / 2) + zeros2, C::Incomplete);
        addRow("JPEG cut, then 0xFF", jpeg.left(jpeg.size() / 2) + fill3, C::Incomplete);
        addRow("JPEG header only, then zeros", jpeg.left(20) + zeros2, C::Incomplete);
        addRow("JPEG ending in D9 without FF", jpeg.chopped(2) + QByteArray::fromHex("12d9"),
               C::Incomplete);
        addRow("JPEG ending in FF D8", jpeg.chopped(2) + QByteArray::fromHex("ffd8"),
               C::Incomplete);

        // An embedded thumbnail ends in FF D9 too, long before the photo does.
        const WithThumbnail exif = withThumbnail(jpeg, encode(image.scaled(16, 12), "jpeg"));
        addRow("JPEG with a thumbnail, whole", exif.file, C::Complete);
        addRow("JPEG with a thumbnail, cut after the thumbnail", exif.file.left(exif.thumbnailEnd),
               C::Incomplete);
        addRow("JPEG with a thumbnail, cut after the thumbnail, then zeros",
               exif.file.left(exif.thumbnailEnd) + zeros2, C::Incomplete);

        addRow("PNG followed by more bytes", encode(image, "png") + "x", C::Incomplete);

        addRow("RIFF, even size", riff(10), C::Complete);
        addRow("RIFF, odd size with its pad byte", riff(11) + '\0', C::Complete);
        addRow("RIFF, odd size without its pad byte", riff(11), C::Complete);
        // Left over after the end, not still being written.
        addRow("RIFF with trailing bytes", riff(10) + "junk", C::Complete);
        addRow("RIFF, all but the last byte", riff(10).chopped(1), C::Incomplete);
        addRow("RIFF, magic and size only", riff(10).left(8), C::Incomplete);
        addRow("RIFF, part of the size", riff(10).left(6), C::Incomplete);

        QByteArray bmpWithoutSize = encode(image, "bmp");
        bmpWithoutSize.replace(2, 4, QByteArray(4, '\0'));
        addRow("BMP whose writer left the size 0", bmpWithoutSize, C::Complete);

        // Too short to tell, but starting like a photo: one in the making.
        addRow("empty", QByteArray(), C::Incomplete);
        addRow("FF", QByteArray::fromHex("ff"), C::Incomplete);
        addRow("FF D8", QByteArray::fromHex("ffd8"), C::Incomplete);
        addRow("89 50", QByteArray::fromHex("8950"), C::Incomplete);
        addRow("GIF8", "GIF8", C::Incomplete);
        addRow("RIF", "RIF", C::Incomplete);
        addRow("BM", "BM", C::Incomplete);

        addRow("text", "Fish Species sardine\nNumber of Good Fish 3\n", C::NotSelfDelimiting);
        addRow("one letter", "x", C::NotSelfDelimiting);
        addRow("text starting with BM", "BMW and other makes of car, listed by year\n",
               C::NotSelfDelimiting);
        addRow("FF D8 not followed by a marker", QByteArray::fromHex("ffd800112233445566778899"),
               C::NotSelfDelimiting);
        if (QImageWriter::supportedImageFormats().contains("tiff"))
            addRow("TIFF", encode(image, "tiff"), C::NotSelfDelimiting);
    }
    void judgesTheContent() {
        QFETCH(QByteArray, content);
        QFETCH(C, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A name that says nothing of the content.
        const QString path = dir.filePath(QStringLiteral("photo.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        file.close();
        QCOMPARE(checkPhotoCompleteness(path), expected);
    }

    void whatCannotBeReadIsUnreadable_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("missing") << QStringLiteral("missing.jpg");
        QTest::newRow("folder") << QStringLiteral("folder.jpg");
        QTest::newRow("link to nothing") << QStringLiteral("dangling.jpg");
#ifdef Q_OS_UNIX
        // Opening it would wait for a writer.
        QTest::newRow("named pipe") << QStringLiteral("pipe.jpg");
#endif
    }
    void whatCannotBeReadIsUnreadable() {
        QFETCH(QString, entry);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing.jpg")),
                            dir.filePath(QStringLiteral("dangling.jpg"))));
#ifdef Q_OS_UNIX
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.jpg"))).constData(),
                         0600) == 0);
#endif
        QCOMPARE(checkPhotoCompleteness(dir.filePath(entry)), C::Unreadable);
    }
};

QTEST_GUILESS_MAIN(TestPhotoCompleteness)
#include "test_photo_completeness.moc"
