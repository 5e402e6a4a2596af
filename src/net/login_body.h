#pragma once

#include <QByteArray>
#include <QString>

// The JSON text of a string: quotation mark, reverse solidus and control characters escaped,
// everything else written as UTF-8 (a lone surrogate, which UTF-8 cannot carry, as a \u escape).
QByteArray jsonStringLiteral(const QString& text);

// The login request body: {"email":…,"password":…} in that order, without white space, each
// text exactly as typed. A document model would sort the members and choose its own escapes,
// so the two members are written by hand.
QByteArray loginRequestBody(const QString& email, const QString& password);
