/*
 * Assembles multipart/form-data pieces as raw bytes: makeBoundary draws the delimiter,
 * escapeQuoted makes names safe inside quoted header values, and the outputs of textPart, fileHead
 * and lastPartEnd are concatenated in that order around the file's bytes, each part starting with
 * its delimiter and ending with the CRLF that comes before the next one.
 */
#include "net/multipart_body.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace multipart {

namespace {

// The alphabet's size without its terminating NUL; the asserts tie prefix and alphabet to the
// 70-character length, leaving 51 random characters.
constexpr int alphabetSize = sizeof(boundaryAlphabet) - 1;
static_assert(sizeof(boundaryPrefix) - 1 == 19);
static_assert(alphabetSize == 66);

// A value needs the charset headers when it is empty or not plain 7-bit ASCII.
bool isPlainAscii(const QString& value) {
    // An empty value also gets the charset headers.
    if (value.isEmpty())
        return false;
    for (const QChar c : value) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

} // namespace

QByteArray makeBoundary() {
    QByteArray boundary(boundaryPrefix);
    boundary.reserve(boundaryLength);
    // Rejection sampling: a byte below 198 (3 * 66) maps onto the alphabet without bias.
    constexpr quint32 acceptBelow = 256 / alphabetSize * alphabetSize;
    while (boundary.size() < boundaryLength) {
        // Each 32-bit draw supplies four bytes, lowest first; bytes of 198 or more are dropped, so
        // each of the 66 characters is hit by exactly three byte values, e.g. byte 70 gives 70 %
        // 66 = 4, which picks '0'.
        quint32 random = QRandomGenerator::system()->generate();
        for (int i = 0; i < 4 && boundary.size() < boundaryLength; ++i, random >>= 8) {
            const quint32 byte = random & 0xFF;
            if (byte < acceptBelow)
                boundary.append(boundaryAlphabet[byte % alphabetSize]);
        }
    }
    return boundary;
}

QByteArray escapeQuoted(const QString& text) {
    // CRLF is tried before its halves, so it becomes one %0D%0A rather than two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QString escaped = text;
    escaped.replace(lineBreak, QStringLiteral("%0D%0A"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("%22"));
    return escaped.toUtf8();
}

QByteArray textPart(const QByteArray& boundary, const QString& name, const QString& value) {
    QByteArray part = "--" + boundary + "\r\n";
    part += "content-disposition: form-data; name=\"" + escapeQuoted(name) + '"';
    if (!isPlainAscii(value)) {
        part += "\r\ncontent-type: text/plain; charset=utf-8";
        part += "\r\ncontent-transfer-encoding: binary";
    }
    part += "\r\n\r\n";
    part += value.toUtf8();
    part += "\r\n";
    return part;
}

QByteArray fileHead(const QByteArray& boundary, const QString& name, const QString& fileName) {
    QByteArray head = "--" + boundary + "\r\n";
    head += "content-type: application/octet-stream\r\n";
    head += "content-disposition: form-data; name=\"" + escapeQuoted(name) + "\"; filename=\"" +
            escapeQuoted(fileName) + '"';
    head += "\r\n\r\n";
    return head;
}

QByteArray lastPartEnd(const QByteArray& boundary) {
    return "\r\n--" + boundary + "--\r\n";
}

} // namespace multipart
