#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

// The one way this program writes diagnostics: one call per message, to the console and to the
// installed debug sink (the log file). Tokens, passwords and login reply bodies must never be
// passed here.
void debugPrint(const QString& message);
// The same for a message that is already UTF-8 text (a large reply need not be converted).
void debugPrintUtf8(QByteArrayView message);

// A second destination for every message, beside the console: it keeps receiving them while a
// DebugCapture stands in for the console.
class DebugSink {
public:
    virtual ~DebugSink() = default;
    // One message as UTF-8, without a line end, on the thread that printed it. It may print a
    // message of its own through debugPrint (it is then handed that message too).
    virtual void write(QByteArrayView message) noexcept = 0;
};

// Hands every message from now on to `sink` as well (nullptr: to none). The sink must stay
// alive until it is replaced.
void setDebugSink(DebugSink* sink);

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
