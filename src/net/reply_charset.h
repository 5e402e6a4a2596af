#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Reading a reply body as text by the charset its Content-Type names. Only three charsets are
// understood; a body that names none, or one of any other name, is read as ISO-8859-1.
enum class ReplyCharset { Utf8, Latin1, Ascii };

// The value of the charset parameter of a Content-Type header value (quotes removed, escapes
// resolved); nothing when there is no such parameter.
std::optional<QByteArray> charsetParameter(const QByteArray& contentType);

// The charset that a name or alias stands for, compared without regard to case; nothing for a
// name that is not one of the three.
std::optional<ReplyCharset> charsetNamed(QByteArrayView name);

// The charset a body is read in, given its Content-Type header (nothing when it has none).
ReplyCharset replyCharset(const std::optional<QByteArray>& contentType);

// Strict: a byte that is not valid in the charset throws AppError naming the charset and the
// byte's position (never any of the body's content).
QString decodeStrict(QByteArrayView bytes, ReplyCharset charset);

// replyCharset and decodeStrict together.
QString decodeReplyBody(QByteArrayView body, const std::optional<QByteArray>& contentType);
