#pragma once

#include <QString>

class QFileDevice;

// The cause of a failed file operation in the words an operator acts on ("disk full",
// "read-only"), from the system's error number; the system's own text for causes without
// plainer words.
QString systemErrorText(int errorNumber);

// The same for a file operation that just failed on `file`: the error number the system left,
// else the file's own error text.
QString fileErrorText(const QFileDevice& file, int errorNumber);
