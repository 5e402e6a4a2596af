#pragma once

#include <QByteArray>
#include <QStringView>

#include <optional>

// Strict base64 (RFC 4648, standard alphabet): no white space, no other characters, padding
// only at the end. Yields nothing for text that is not base64. Written here because a result
// picture is many megabytes of base64 and Qt's decoder works one character at a time.
std::optional<QByteArray> decodeBase64Strict(QStringView text);
