#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>

// Hands texts one at a time to a speech engine that cuts off the utterance in progress when it
// is given another, so that every text is heard in full and in order.
//
// The owner reports what the engine does. An engine that never reports the end of an
// utterance (a speech server without a working audio output stays "speaking" for ever, and
// says nothing about it) must not hold back every later text: each utterance has a time limit,
// after which the engine is stopped and the next text starts.
//
// The limit counts from when the engine reports that it has begun the utterance. An utterance
// stopped before that report may still report its beginning and its end afterwards, and the
// queue, which cannot tell them from those of the next utterance, would take that one for
// ended and start a third over it. An engine that never reports beginning is given the limit
// and a start margin on top.
class UtteranceQueue : public QObject {
    Q_OBJECT
public:
    using Start = std::function<void()>;

    // What becomes of an utterance that waits when a newer one arrives.
    enum class Kind {
        // Waits for its turn whatever comes after it.
        Kept,
        // Dropped when another Replaceable one arrives before its turn: a newer result makes
        // an older one not worth hearing. Once it has started, it finishes.
        Replaceable,
    };

    explicit UtteranceQueue(std::function<void()> stopEngine, QObject* parent = nullptr);

    // Starts the utterance at once when nothing is being spoken; an exception of start() then
    // reaches the caller and nothing is kept. Otherwise the utterance waits its turn.
    void enqueue(Start start, std::chrono::milliseconds timeLimit, Kind kind = Kind::Kept);

    // What the engine reports about the utterance in progress.
    void engineStartedSpeaking();
    void engineReady();
    void engineFailed(const QString& description);

    // How long beyond its time limit an utterance may wait for the engine to begin it; tests
    // shorten it.
    void setStartMargin(std::chrono::milliseconds margin) { m_startMargin = margin; }

    // True when nothing is being spoken and nothing waits.
    bool isIdle() const { return !m_active && m_waiting.empty(); }
    std::size_t waiting() const { return m_waiting.size(); }

    // Forgets the utterance in progress and drops those waiting (the engine went away).
    void clear();

private:
    struct Item {
        Start start;
        std::chrono::milliseconds timeLimit;
        Kind kind;
    };

    void begin(Item& item);
    void dropReplaceable();
    void finishCurrent();
    void startNext();
    void onTimeLimit();

    std::function<void()> m_stopEngine;
    std::deque<Item> m_waiting;
    QTimer m_timer;
    std::chrono::milliseconds m_currentLimit{0};
    std::chrono::milliseconds m_startMargin{std::chrono::seconds(5)};
    // Changes whenever another utterance begins, so that a start() that reports back at once
    // (and so finishes or replaces its own utterance) is not mistaken for a later one.
    std::uint64_t m_generation = 0;
    bool m_active = false;
    // The engine has said that it is speaking the current utterance: only after that does its
    // return to "ready" mean that this utterance has ended.
    bool m_heard = false;
};
