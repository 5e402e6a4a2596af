/*
 * Runs one utterance at a time: enqueue() starts it or parks it in m_waiting, and begin() arms the
 * single-shot timer and calls its start function. The owner's engine reports drive it on:
 * engineReady() and engineFailed() end the current utterance and startNext() pulls the next one. A
 * timer that fires stops the engine through the callback given at construction.
 */
#include "platform/speech/utterance_queue.h"

#include "core/debug_output.h"
#include "core/errors.h"

UtteranceQueue::UtteranceQueue(std::function<void()> stopEngine, QObject* parent)
    : QObject(parent)
    , m_stopEngine(std::move(stopEngine)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UtteranceQueue::onTimeLimit);
}

void UtteranceQueue::enqueue(Start start, std::chrono::milliseconds timeLimit, Kind kind) {
    Item item{std::move(start), timeLimit, kind};
    if (kind == Kind::Replaceable)
        dropReplaceable();
    if (!isIdle()) {
        m_waiting.push_back(std::move(item));
        return;
    }
    begin(item);
}

void UtteranceQueue::dropReplaceable() {
    // Only waiting ones: the one in progress finishes, and the others keep their order.
    const auto dropped =
        std::erase_if(m_waiting, [](const Item& item) { return item.kind == Kind::Replaceable; });
    for (std::size_t i = 0; i < dropped; ++i)
        debugPrint(QStringLiteral("Speech: dropped an announcement that a newer result replaced"));
}

void UtteranceQueue::begin(Item& item) {
    // The generation is taken before start(), so the catch can tell whether start() already ended
    // this utterance through a report and began another, and leaves that newer one's state alone.
    const std::uint64_t generation = ++m_generation;
    m_active = true;
    m_heard = false;
    m_currentLimit = item.timeLimit;
    // Until the engine reports that it has begun, the limit plus the margin applies: a 10 s limit
    // with the default 5 s margin fires after 15 s.
    m_timer.start(item.timeLimit + m_startMargin);
    try {
        item.start();
    } catch (...) {
        if (generation == m_generation) {
            m_active = false;
            m_timer.stop();
        }
        throw;
    }
}

void UtteranceQueue::engineStartedSpeaking() {
    if (!m_active || m_heard)
        return;
    m_heard = true;
    m_timer.start(m_currentLimit);
}

void UtteranceQueue::engineReady() {
    // A "ready" before the engine has begun this utterance belongs to an earlier one that was
    // stopped.
    if (!m_active || !m_heard)
        return;
    finishCurrent();
    startNext();
}

void UtteranceQueue::engineFailed(const QString& description) {
    if (!m_active)
        return;
    debugPrint(QStringLiteral("Speech failed: %1").arg(description));
    finishCurrent();
    startNext();
}

void UtteranceQueue::clear() {
    // The bump also keeps a begin() whose start() is still running and then throws from touching
    // state after the clear.
    ++m_generation;
    m_waiting.clear();
    finishCurrent();
}

void UtteranceQueue::finishCurrent() {
    m_active = false;
    m_heard = false;
    m_timer.stop();
}

void UtteranceQueue::startNext() {
    // A start() that throws is logged and the loop goes on, so one failing text does not hold back
    // the rest.
    while (!m_active && !m_waiting.empty()) {
        Item item = std::move(m_waiting.front());
        m_waiting.pop_front();
        try {
            begin(item);
        } catch (...) {
            debugPrint(QStringLiteral("Speech failed: %1")
                           .arg(describeException(std::current_exception())));
        }
    }
}

void UtteranceQueue::onTimeLimit() {
    if (!m_active)
        return;
    if (m_heard)
        debugPrint(QStringLiteral("Speech did not end within %1 ms; stopping it and going on")
                       .arg(m_currentLimit.count()));
    else
        debugPrint(QStringLiteral("Speech did not start within %1 ms; stopping it and going on")
                       .arg((m_currentLimit + m_startMargin).count()));
    finishCurrent();
    // The end of a stopped utterance that had begun arrives while nothing is active, or before
    // the next one has begun, and is ignored.
    m_stopEngine();
    startNext();
}
