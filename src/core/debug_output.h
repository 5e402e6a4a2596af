#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

// The one way this program writes diagnostics: one call per message, to the console.
// Tokens, passwords and login reply bodies must never be passed here.
void debugPrint(const QString& message);
// The same for a message that is already UTF-8 text (a large reply need not be converted).
void debugPrintUtf8(QByteArrayView message);

// Replaces the console for the lifetime of the object (tests read what would have been
// printed). Captures nest; the innermost one receives the messages.
class DebugCapture {
public:
    explicit DebugCapture(std::function<void(const QString&)> sink);
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // The messages received so far, when constructed without a sink.
    const QStringList& messages() const { return m_messages; }
    bool contains(const QString& fragment) const;

private:
    std::function<void(const QString&)> m_previous;
    QStringList m_messages;
};
