#include "platform/photo_completeness.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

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

// A picture of noise, which no encoder makes small: its data spans many reads.
QImage noisyPicture(int width, int height) {
    QRandomGenerator random(7);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.bounded(0x1000000u));
    }
    return image;
}

QByteArray encodeProgressive(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(image))
        return {};
    return buffer.data();
}

// Bytes that look like nothing in particular; the same every run.
QByteArray noise(int size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

QByteArray bigEndian16(int value) {
    QByteArray bytes;
    bytes += char((value >> 8) & 0xFF);
    bytes += char(value & 0xFF);
    return bytes;
}

QByteArray bigEndian32(quint32 value) {
    return bigEndian16(int(value >> 16)) + bigEndian16(int(value & 0xFFFF));
}

QByteArray littleEndian(quint32 value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// A JPEG marker segment; its length counts itself.
QByteArray jpegSegment(quint8 marker, const QByteArray& payload) {
    return QByteArray(1, '\xFF') + char(marker) + bigEndian16(int(payload.size()) + 2) + payload;
}

// The JPEG with a segment put right after its start marker.
QByteArray withSegment(const QByteArray& jpeg, const QByteArray& segment) {
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The JPEG with a comment segment after its start marker, so long that the segment after it
// starts at the given offset.
QByteArray withNextSegmentAt(const QByteArray& jpeg, qsizetype offset) {
    return withSegment(jpeg, jpegSegment(0xFE, QByteArray(offset - 2 - 4, 'c')));
}

// A grey picture of flat 8 × 8 blocks, encoded by hand as a baseline JPEG with a restart marker
// after every few blocks (Qt's writer cannot write them). Each block is its DC coefficient
// alone; the jumps between dark and bright blocks make 0xFF bytes in the entropy-coded data,
// which are stuffed with a zero.
struct RestartJpeg {
    QByteArray file;
    // Where each restart marker and each stuffed FF 00 pair starts.
    QList<qsizetype> restarts;
    QList<qsizetype> stuffed;
    // Each block's grey level, row by row, eight blocks to a row.
    QList<int> levels;
};
RestartJpeg restartJpeg() {
    constexpr int blocksAcross = 8;
    constexpr int blocksDown = 4;
    constexpr int interval = 3;
    // The usual luminance DC table: code lengths 1 to 16, then the categories in code order.
    const QByteArray dcCounts = QByteArray::fromHex("00010501010101010100000000000000");
    const QByteArray dcSymbols = QByteArray::fromHex("000102030405060708090a0b");
    // Only the end of block, as code 0.
    const QByteArray acCounts = QByteArray::fromHex("01000000000000000000000000000000");
    const QByteArray acSymbols = QByteArray::fromHex("00");

    // The canonical codes of the DC table.
    QList<QPair<quint32, int>> dcCodes(dcSymbols.size());
    quint32 code = 0;
    int symbol = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < int(dcCounts.at(length - 1)); ++i)
            dcCodes[int(dcSymbols.at(symbol++))] = {code++, length};
        code <<= 1;
    }

    RestartJpeg jpeg;
    QByteArray& out = jpeg.file;
    out = QByteArray::fromHex("ffd8");
    out += jpegSegment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));
    out += jpegSegment(0xC0, QByteArray::fromHex("08") + bigEndian16(blocksDown * 8) +
                                 bigEndian16(blocksAcross * 8) + QByteArray::fromHex("01011100"));
    out += jpegSegment(0xC4, QByteArray::fromHex("00") + dcCounts + dcSymbols +
                                 QByteArray::fromHex("10") + acCounts + acSymbols);
    out += jpegSegment(0xDD, bigEndian16(interval));
    out += jpegSegment(0xDA, QByteArray::fromHex("010100003f00"));

    quint32 bits = 0;
    int count = 0;
    const auto put = [&](quint32 value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            bits = bits << 1 | ((value >> i) & 1);
            if (++count < 8)
                continue;
            out += char(bits);
            if (bits == 0xFF) {
                jpeg.stuffed.append(out.size() - 1);
                out += '\0';
            }
            bits = 0;
            count = 0;
        }
    };
    int predicted = 0;
    for (int block = 0; block < blocksAcross * blocksDown; ++block) {
        if (block > 0 && block % interval == 0) {
            // Padded with ones to a whole byte, then the marker; the prediction starts over.
            put(0x7F, (8 - count) % 8);
            jpeg.restarts.append(out.size());
            out += '\xFF';
            out += char(0xD0 + (block / interval - 1) % 8);
            predicted = 0;
        }
        const int across = block % blocksAcross;
        const int down = block / blocksAcross;
        const int level = (across + down) % 2 ? 255 - 9 * down : 5 * across;
        jpeg.levels.append(level);
        const int dc = 8 * (level - 128);
        const int difference = dc - predicted;
        predicted = dc;
        int category = 0;
        while ((std::abs(difference) >> category) != 0)
            ++category;
        put(dcCodes[category].first, dcCodes[category].second);
        if (category > 0)
            put(quint32(difference > 0 ? difference : difference + (1 << category) - 1), category);
        // The end of the block.
        put(0, 1);
    }
    put(0x7F, (8 - count) % 8);
    out += QByteArray::fromHex("ffd9");
    return jpeg;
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

// Data blocks, each with a small header and its name, then the directory "SEFH" that lists them,
// its size and the closing "SEFT", as some phones write after a photo's end marker.
QByteArray phoneTrailer() {
    struct Entry {
        quint16 type;
        QByteArray name;
        QByteArray data;
    };
    const QList<Entry> entries{{0x0A01, "Image_UTC_Data", "1718012345678"},
                               {0x0AA1, "MCC_Data", "262"},
                               {0x0C61, "Camera_Capture_Mode_Info", "1"}};
    QByteArray blocks;
    QList<qsizetype> starts;
    for (const Entry& entry : entries) {
        starts.append(blocks.size());
        blocks += QByteArray(2, '\0') + littleEndian(entry.type, 2) +
                  littleEndian(quint32(entry.name.size()), 4) + entry.name + entry.data;
    }
    // Each entry says how far before the directory its block starts, and the block's size.
    QByteArray directory = "SEFH" + littleEndian(107, 4) + littleEndian(quint32(entries.size()), 4);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const qsizetype end = i + 1 < entries.size() ? starts.at(i + 1) : blocks.size();
        directory += QByteArray(2, '\0') + littleEndian(entries.at(i).type, 2) +
                     littleEndian(quint32(blocks.size() - starts.at(i)), 4) +
                     littleEndian(quint32(end - starts.at(i)), 4);
    }
    return blocks + directory + littleEndian(quint32(directory.size()), 4) + "SEFT";
}

QByteArray mp4Box(const QByteArray& type, const QByteArray& payload) {
    return bigEndian32(quint32(8 + payload.size())) + type + payload;
}

// The video of a motion photo, appended after the still picture.
QByteArray motionClip() {
    const QByteArray media = noise(100 * 1000, 3) + "\xFF\xD8\xFF\xE0" + noise(500, 4) + "\xFF\xD9";
    return mp4Box("ftyp", "mp42" + bigEndian32(0) + "isommp42") + mp4Box("mdat", media) +
           mp4Box("moov", mp4Box("mvhd", QByteArray(100, '\0')));
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(crc32(type + data));
}

// The PNG with a chunk put right after its header chunk (the signature and IHDR).
QByteArray withChunk(const QByteArray& png, const QByteArray& chunk) {
    constexpr int headerEnd = 8 + 25;
    return png.left(headerEnd) + chunk + png.mid(headerEnd);
}

// An animated GIF of two 1 × 1 frames: a looping extension, a comment whose text holds the
// bytes that introduce blocks and end the file, and the second frame with a colour table of
// its own.
QByteArray animatedGif() {
    return QByteArray::fromHex("474946383961"             // GIF89a
                               "01000100910000"           // screen 1 × 1, four colours
                               "000000ffffffff000000ff00" // the colour table
                               "21ff0b") +
           "NETSCAPE2.0" +
           QByteArray::fromHex("03010000" // loop for ever
                               "00"
                               "21fe1f") +
           "made by hand; frames: 2, loops!" +
           QByteArray::fromHex("00"
                               "21f90404" // graphic control: a delay
                               "0a000000"
                               "2c000000000100010000" // the first frame
                               "0202440100"
                               "21f904040a000000"
                               "2c000000000100010080" // the second, with two colours
                               "00ff000000ff"
                               "0202440100"
                               "3b");
}

void addRow(const QString& name, const QByteArray& content, C expected, bool picture) {
    QTest::newRow(qPrintable(name)) << content << expected << picture;
}

// A file judged complete is a real picture, or the case would prove nothing.
void addRow(const QString& name, const QByteArray& content, C expected) {
    addRow(name, content, expected, expected == C::Complete);
}

// The whole file, and cut where a writer could have stopped: halfway, before its last byte,
// after its first bytes.
void addWholeAndCuts(const QString& name, const QByteArray& whole) {
    addRow(name + QStringLiteral(", whole"), whole, C::Complete);
    addRow(name + QStringLiteral(", half"), whole.left(whole.size() / 2), C::Incomplete);
    addRow(name + QStringLiteral(", all but the last byte"), whole.chopped(1), C::Incomplete);
    addRow(name + QStringLiteral(", header only"), whole.left(16), C::Incomplete);
}

// A JPEG that ends in its end marker, whole and cut also among the segments before its first
// scan, in the entropy-coded data of its last scan, and just before the end marker.
void addJpegAndCuts(const QString& name, const QByteArray& whole) {
    addWholeAndCuts(name, whole);
    const qsizetype firstScan = whole.indexOf("\xFF\xDA");
    const qsizetype lastScan = whole.lastIndexOf("\xFF\xDA");
    addRow(name + QStringLiteral(", cut among the segments"), whole.left(firstScan / 2 + 1),
           C::Incomplete);
    addRow(name + QStringLiteral(", cut in the entropy-coded data"),
           whole.left((lastScan + whole.size()) / 2), C::Incomplete);
    addRow(name + QStringLiteral(", all but the end marker"), whole.chopped(2), C::Incomplete);
}

void addColumns() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<C>("expected");
    QTest::addColumn<bool>("picture");
}

// Judges the row's content as a file.
void judgeRow() {
    QFETCH(QByteArray, content);
    QFETCH(C, expected);
    QFETCH(bool, picture);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A name that says nothing of the content.
    const QString path = dir.filePath(QStringLiteral("photo.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    QCOMPARE(checkPhotoCompleteness(path), expected);
    if (picture)
        QVERIFY2(!QImage(path).isNull(), "judged whole, but no picture can be read from it");
}

} // namespace

class TestPhotoCompleteness : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void judgesTheContent_data() {
        addColumns();

        const QImage image = picture();
        const QByteArray jpeg = encode(image, "jpeg");
        QVERIFY(jpeg.endsWith("\xFF\xD9"));
        addJpegAndCuts(QStringLiteral("JPEG"), jpeg);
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
            addJpegAndCuts(QStringLiteral("sample ") + sample, file.readAll());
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
        addRow("JPEG padded with 200 KiB of zeros", jpeg + QByteArray(200 * 1024, '\0'),
               C::Complete);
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
        addJpegAndCuts(QStringLiteral("JPEG with a thumbnail"), exif.file);
        addRow("JPEG with a thumbnail, cut after the thumbnail", exif.file.left(exif.thumbnailEnd),
               C::Incomplete);
        addRow("JPEG with a thumbnail, cut after the thumbnail, then zeros",
               exif.file.left(exif.thumbnailEnd) + zeros2, C::Incomplete);

        addRow("RIFF, even size", riff(10), C::Complete, false);
        addRow("RIFF, odd size with its pad byte", riff(11) + '\0', C::Complete, false);
        addRow("RIFF, odd size without its pad byte", riff(11), C::Complete, false);
        // Left over after the end, not still being written.
        addRow("RIFF with trailing bytes", riff(10) + "junk", C::Complete, false);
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
    void judgesTheContent() { judgeRow(); }

    // Cameras write more after the primary picture's end: makers' trailers, further pictures,
    // motion clips. The picture is whole however much of that is there yet.
    void whatFollowsTheEndDoesNotMatter_data() {
        addColumns();
        const QImage image = picture();
        const QByteArray jpeg = encode(image, "jpeg");
        const QByteArray secondJpeg = encode(image.scaled(48, 32), "jpeg");
        // The primary picture of a multi-picture file names the others in an APP2 segment.
        const QByteArray mpfPrimary =
            withSegment(jpeg, jpegSegment(0xE2, QByteArray("MPF\0", 4) +
                                                    QByteArray::fromHex("4d4d002a00000008")));
        QByteArray binary = noise(3000, 1);
        // The start and end markers of a picture, which the trailer only happens to hold.
        binary.replace(100, 4, "\xFF\xD8\xFF\xE1");
        binary.replace(2000, 2, "\xFF\xD9");
        binary += '\x42';

        const struct {
            const char* name;
            QByteArray primary;
            QByteArray after;
        } layouts[] = {
            {"phone's trailer ending in SEFT", jpeg, phoneTrailer()},
            {"maker's binary trailer holding FF D8 and FF D9", jpeg, binary},
            {"maker's text", jpeg, "\r\nMaker data: shutter 1/250, ISO 200\r\n"},
            {"zeros, then a maker's trailer", jpeg, QByteArray(16, '\0') + "ORIGINAL DATA"},
            {"a second picture (multi-picture file)", mpfPrimary, secondJpeg},
            {"a motion clip (MP4 boxes)", jpeg, motionClip()},
        };
        for (const auto& layout : layouts) {
            const QString name = QStringLiteral("JPEG and ") + QLatin1String(layout.name);
            addRow(name + QStringLiteral(", whole"), layout.primary + layout.after, C::Complete);
            addRow(name + QStringLiteral(", cut in what follows"),
                   layout.primary + layout.after.left(layout.after.size() / 2), C::Complete);
        }
        addRow("multi-picture JPEG, cut before the primary picture's end", mpfPrimary.chopped(1),
               C::Incomplete);

        const QByteArray png = encode(image, "png");
        addRow("PNG and a line end", png + "\n", C::Complete);
        addRow("PNG and a Windows line end", png + "\r\n", C::Complete);
        addRow("PNG and a letter", png + "x", C::Complete);
        addRow("PNG and another PNG", png + encode(image.scaled(16, 12), "png"), C::Complete);

        const QByteArray gif = handMadeGif();
        addRow("GIF and a line end", gif + "\n", C::Complete);
        addRow("GIF and zeros", gif + QByteArray(64, '\0'), C::Complete);
        addRow("GIF and a maker's trailer", animatedGif() + binary, C::Complete);
    }
    void whatFollowsTheEndDoesNotMatter() { judgeRow(); }

    // A JPEG's end is where the walk over its segments and scans reaches the end marker.
    void jpegIsWalkedToItsEnd_data() {
        addColumns();
        const QImage image = picture();
        const QByteArray jpeg = encode(image, "jpeg");

        // Several scans, with tables between them.
        const QByteArray progressive = encodeProgressive(image);
        QVERIFY(progressive.count("\xFF\xDA") > 1);
        addJpegAndCuts(QStringLiteral("progressive JPEG"), progressive);
        qsizetype scan = progressive.indexOf("\xFF\xDA");
        for (int number = 2; (scan = progressive.indexOf("\xFF\xDA", scan + 2)) >= 0; ++number)
            addRow(QStringLiteral("progressive JPEG, cut before scan %1").arg(number),
                   progressive.left(scan), C::Incomplete);

        // Data that spans many reads.
        const QImage noisy = noisyPicture(640, 480);
        addJpegAndCuts(QStringLiteral("large JPEG"), encode(noisy, "jpeg"));
        addJpegAndCuts(QStringLiteral("large progressive JPEG"), encodeProgressive(noisy));

        // The walk reads 64 KiB at a time: a segment's header and the end marker straddle the
        // boundary between two reads.
        constexpr qsizetype readSize = 64 * 1024;
        for (qsizetype offset = readSize - 3; offset <= readSize; ++offset) {
            addRow(QStringLiteral("JPEG with a segment at %1").arg(offset),
                   withNextSegmentAt(jpeg, offset), C::Complete);
            // All that follows the comment moves by as much as the segment after it.
            const QByteArray late = withNextSegmentAt(jpeg, offset - (jpeg.size() - 2) + 2);
            QCOMPARE(late.lastIndexOf("\xFF\xD9"), offset);
            addRow(QStringLiteral("JPEG with its end marker at %1").arg(offset), late, C::Complete);
            addRow(
                QStringLiteral("JPEG with its end marker at %1, all but its last byte").arg(offset),
                late.chopped(1), C::Incomplete);
        }

        const RestartJpeg restart = restartJpeg();
        const QImage decoded =
            QImage::fromData(restart.file).convertToFormat(QImage::Format_Grayscale8);
        QCOMPARE(decoded.size(), QSize(64, 32));
        for (qsizetype block = 0; block < restart.levels.size(); ++block) {
            const int level = qGray(decoded.pixel(int(block % 8) * 8 + 4, int(block / 8) * 8 + 4));
            QVERIFY2(std::abs(level - restart.levels.at(block)) <= 1,
                     qPrintable(QString::number(block)));
        }
        QVERIFY(restart.restarts.size() > 8);
        QVERIFY(!restart.stuffed.isEmpty());
        addJpegAndCuts(QStringLiteral("JPEG with restart markers"), restart.file);
        for (const qsizetype at : {restart.restarts.first(), restart.restarts.last()}) {
            addRow(QStringLiteral("JPEG with restart markers, cut after the one at %1").arg(at),
                   restart.file.left(at + 2), C::Incomplete);
            addRow(QStringLiteral("JPEG with restart markers, cut inside the one at %1").arg(at),
                   restart.file.left(at + 1), C::Incomplete);
        }
        const qsizetype stuffed = restart.stuffed.last();
        addRow("JPEG with restart markers, cut inside a stuffed FF 00",
               restart.file.left(stuffed + 1), C::Incomplete);
        addRow("JPEG with restart markers, cut after a stuffed FF 00",
               restart.file.left(stuffed + 2), C::Incomplete);

        // A segment's data may hold FF D9 (a maker's note, say) long before the end.
        const QByteArray note = withSegment(
            jpeg, jpegSegment(0xE9, QByteArray("maker\0", 6) + "\xFF\xD9" + noise(40, 2)));
        addRow("JPEG with FF D9 in a segment, whole", note, C::Complete);
        addRow("JPEG with FF D9 in a segment, cut after it", note.left(2 + 4 + 6 + 2),
               C::Incomplete);

        // Files that break the format before its end: no decoder reads them.
        addRow("JPEG of segments only, then its end marker",
               jpeg.left(jpeg.indexOf("\xFF\xDA")) + "\xFF\xD9", C::Incomplete);
        addRow("JPEG with a segment too short for its length",
               withSegment(jpeg, QByteArray::fromHex("fffe0001")), C::Incomplete);
        addRow("JPEG with a second start marker", withSegment(jpeg, QByteArray::fromHex("ffd8")),
               C::Incomplete);
        // Stray bytes between segments (here after the JFIF segment) are passed over, as
        // decoders pass over them.
        QCOMPARE(jpeg.mid(2, 2), QByteArray::fromHex("ffe0"));
        const qsizetype afterJfif = 2 + 2 + 16;
        addRow("JPEG with stray bytes between segments",
               jpeg.left(afterJfif) + QByteArray::fromHex("000102") + jpeg.mid(afterJfif),
               C::Complete);
    }
    void jpegIsWalkedToItsEnd() { judgeRow(); }

    // A PNG's end is the IEND chunk, found by the chunks' lengths; a GIF's is the trailer,
    // found by its blocks.
    void pngAndGifAreWalkedToTheirEnd_data() {
        addColumns();
        const QByteArray png = encode(picture(), "png");
        addRow("PNG, all but the CRC of its end", png.chopped(4), C::Incomplete);
        addRow("PNG, all but its end", png.chopped(12), C::Incomplete);
        addRow("PNG whose end has a wrong CRC", png.chopped(1) + '\0', C::Incomplete);
        // A chunk may hold the very bytes of an IEND chunk.
        const QByteArray iend = png.right(12);
        const QByteArray holding = withChunk(png, pngChunk("zeLb", "held: " + iend + " more"));
        addRow("PNG with a chunk holding an IEND, whole", holding, C::Complete);
        addRow("PNG with a chunk holding an IEND, cut after it",
               holding.left(holding.indexOf(iend) + iend.size()), C::Incomplete);
        // The format caps a chunk's length at 2^31 - 1.
        addRow("PNG with a chunk longer than a PNG allows",
               withChunk(png, bigEndian32(0x80000000) + "zeLb" + QByteArray(16, 'x')),
               C::Incomplete);

        const QByteArray gif = animatedGif();
        QBuffer gifBuffer;
        gifBuffer.setData(gif);
        QVERIFY(gifBuffer.open(QIODevice::ReadOnly));
        QCOMPARE(QImageReader(&gifBuffer, "gif").imageCount(), 2);
        addWholeAndCuts(QStringLiteral("animated GIF"), gif);
        addRow("animated GIF, cut after the ; of its comment", gif.left(gif.indexOf(';') + 1),
               C::Incomplete);
        addRow("animated GIF, cut after its first frame", gif.left(gif.lastIndexOf("\x21\xF9")),
               C::Incomplete);
        addRow("GIF with a stray byte between its blocks", handMadeGif().chopped(1) + "\x99;",
               C::Incomplete);
    }
    void pngAndGifAreWalkedToTheirEnd() { judgeRow(); }

    // A PNG whose chunks reach past 4 GiB: the walk seeks over their data and keeps offsets that
    // large whole. The chunks' data is left to the file system as a hole where it can make one.
    void seeksOverChunksPastFourGibibytes_data() {
        QTest::addColumn<qsizetype>("cut");
        QTest::addColumn<C>("expected");
        QTest::newRow("whole") << qsizetype(0) << C::Complete;
        QTest::newRow("all but the CRC of its end") << qsizetype(4) << C::Incomplete;
    }
    void seeksOverChunksPastFourGibibytes() {
        QFETCH(qsizetype, cut);
        QFETCH(C, expected);
        const QByteArray png = encode(picture(), "png");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("photo.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        constexpr int headerEnd = 8 + 25;
        QCOMPARE(file.write(png.left(headerEnd)), headerEnd);
        constexpr quint32 longest = 0x7FFFFFFF;
        for (int chunk = 0; chunk < 2; ++chunk) {
            QCOMPARE(file.write(bigEndian32(longest) + "zeLb"), 8);
            // The data and the CRC, which the walk does not check.
            QVERIFY(file.seek(file.pos() + longest + 4));
        }
        QVERIFY(file.pos() > (qint64(1) << 32));
        const QByteArray rest = png.mid(headerEnd).chopped(cut);
        QCOMPARE(file.write(rest), rest.size());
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
