/*
 * Sends each diagnostic to the sink of the innermost DebugCapture, or to stdout when none is
 * installed, and also to the optional extra sink. A DebugCapture swaps its own sink in when
 * constructed and puts the previous one back when destroyed, so captures stack and end in reverse
 * order of creation.
 */
#include "core/debug_output.h"

#include <QStringList>

#include <atomic>
#include <cstdio>

namespace {

// An empty function here means messages go to the console.
std::function<void(const QString&)>& currentSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

// Atomic: a message may come from a worker thread while start-up or shutdown changes the sink.
std::atomic<DebugSink*>& extraSink() {
    static std::atomic<DebugSink*> sink = nullptr;
    return sink;
}

void writeToConsole(QByteArrayView message) {
    std::fwrite(message.data(), 1, static_cast<size_t>(message.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

// With a capture installed, the QString reaches it unconverted and only the extra sink needs
// UTF-8; otherwise debugPrintUtf8 writes the converted text to both the console and the extra
// sink.
void debugPrint(const QString& message) {
    if (const auto& sink = currentSink()) {
        sink(message);
        if (DebugSink* const extra = extraSink().load())
            extra->write(message.toUtf8());
        return;
    }
    debugPrintUtf8(message.toUtf8());
}

void debugPrintUtf8(QByteArrayView message) {
    if (const auto& sink = currentSink())
        sink(QString::fromUtf8(message));
    else
        writeToConsole(message);
    if (DebugSink* const extra = extraSink().load())
        extra->write(message);
}

void setDebugSink(DebugSink* sink) {
    extraSink().store(sink);
}

DebugCapture::DebugCapture(std::function<void(const QString&)> sink)
    : m_previous(std::exchange(currentSink(), std::move(sink))) {}

DebugCapture::DebugCapture()
    : DebugCapture(nullptr) {
    // The delegating constructor first saves the outer sink in m_previous; this lambda then
    // replaces the empty sink and captures this, so the object must not move, which its deleted
    // copy operations ensure.
    currentSink() = [this](const QString& message) { m_messages.append(message); };
}

DebugCapture::~DebugCapture() {
    currentSink() = std::move(m_previous);
}

bool DebugCapture::contains(const QString& fragment) const {
    for (const QString& message : m_messages) {
        if (message.contains(fragment))
            return true;
    }
    return false;
}
