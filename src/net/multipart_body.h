#pragma once

#include <QByteArray>
#include <QString>

// The pieces of a multipart/form-data body (text fields followed by one file), byte for byte
// the way the analysis service has always received them.
namespace multipart {

// Ours, so a captured request shows who made it; 19 characters.
inline constexpr char boundaryPrefix[] = "zelbrin-app-upload-";
inline constexpr int boundaryLength = 70;
// The characters drawn for the random rest of a boundary.
inline constexpr char boundaryAlphabet[] =
    "+_-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A fresh boundary: the prefix and 51 characters drawn uniformly from boundaryAlphabet with
// the system's cryptographic source, so no file content can be crafted to contain it.
QByteArray makeBoundary();

// A part name or file name as UTF-8, with every line break (CRLF, CR or LF) written %0D%0A and
// every double quote %22, so it cannot end its quotes or its header line early.
QByteArray escapeQuoted(const QString& text);

// A whole text part: delimiter, headers, value and the CRLF after it.
QByteArray textPart(const QByteArray& boundary, const QString& name, const QString& value);

// The delimiter and headers of a file part, up to the empty line before its bytes.
QByteArray fileHead(const QByteArray& boundary, const QString& name, const QString& fileName);

// What follows a file's bytes when it is the last part: its CRLF and the closing delimiter.
QByteArray lastPartEnd(const QByteArray& boundary);

} // namespace multipart
