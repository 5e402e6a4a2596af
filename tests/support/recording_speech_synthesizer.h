#pragma once

#include "core/errors.h"
#include "platform/facilities.h"
#include "platform/speech/speech_synthesizer.h"

#include <QString>
#include <QStringList>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

// A speech synthesiser for tests: it speaks nothing and records every call, in order, as
// "language en-US", "rate 0.4", "volume 1", "pitch 1", "speak <text>". A speakLatest() call is
// recorded as "speak <text>" too (it fails and holds as speak() does), and its text is also
// added to latestCalls(); nothing is dropped.
//
// It can fail the next call of an operation, and it can hold each speak() pending (after
// recording it) until the test releases it, to test what happens while an announcement runs.
class RecordingSpeechSynthesizer : public SpeechSynthesizer {
public:
    // The calls so far.
    const QStringList& calls() const { return m_calls; }
    // The texts spoken so far, in order, without the settings.
    QStringList spokenTexts() const {
        QStringList texts;
        for (const QString& call : m_calls) {
            if (call.startsWith(QStringLiteral("speak ")))
                texts << call.mid(6);
        }
        return texts;
    }
    // The texts given to speakLatest() so far.
    const QStringList& latestCalls() const { return m_latestCalls; }
    void clearCalls() {
        m_calls.clear();
        m_latestCalls.clear();
    }

    // The next call of the operation ("language", "rate", "volume", "pitch" or "speak") is
    // recorded and then fails with an AppError carrying the description.
    void failNext(const QString& operation, const QString& description) {
        m_failures.push_back({operation, description});
    }
    void failNextSpeak(const QString& description) {
        failNext(QStringLiteral("speak"), description);
    }

    // While holding, each speak() stays pending until released, first come first released.
    void holdSpeaks(bool hold) { m_holding = hold; }
    std::size_t heldSpeaks() const { return m_held.size(); }
    // Completes the oldest held speak(); false when none is held. The awaiting coroutine
    // resumes inside this call.
    bool releaseNextSpeak() {
        if (m_held.empty())
            return false;
        const std::shared_ptr<Gate> gate = m_held.front();
        m_held.pop_front();
        gate->open = true;
        if (gate->waiter)
            std::exchange(gate->waiter, nullptr).resume();
        return true;
    }
    void releaseAllSpeaks() {
        while (releaseNextSpeak()) {
        }
    }

    QCoro::Task<> setLanguage(const QString& bcp47) override {
        record(QStringLiteral("language"), bcp47);
        co_return;
    }
    QCoro::Task<> setRate(double rate) override {
        record(QStringLiteral("rate"), QString::number(rate));
        co_return;
    }
    QCoro::Task<> setVolume(double volume) override {
        record(QStringLiteral("volume"), QString::number(volume));
        co_return;
    }
    QCoro::Task<> setPitch(double pitch) override {
        record(QStringLiteral("pitch"), QString::number(pitch));
        co_return;
    }
    QCoro::Task<> speak(const QString& text) override {
        record(QStringLiteral("speak"), text);
        if (m_holding) {
            auto gate = std::make_shared<Gate>();
            m_held.push_back(gate);
            co_await GateAwaiter{gate.get()};
        }
    }
    QCoro::Task<> speakLatest(const QString& text) override {
        m_latestCalls.append(text);
        QCoro::Task<> speaking = speak(text);
        co_await std::move(speaking);
    }

private:
    struct Gate {
        bool open = false;
        std::coroutine_handle<> waiter;
    };
    // Holds a plain pointer: g++ 12 destroys some awaiter temporaries twice, which a shared_ptr
    // member does not survive. The coroutine keeps the gate alive while it waits.
    struct GateAwaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->open; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { gate->waiter = handle; }
        void await_resume() const noexcept {}
    };
    struct Failure {
        QString operation;
        QString description;
    };

    void record(const QString& operation, const QString& argument) {
        m_calls.append(operation + QLatin1Char(' ') + argument);
        for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
            if (it->operation == operation) {
                const QString description = it->description;
                m_failures.erase(it);
                throw AppError(description);
            }
        }
    }

    QStringList m_calls;
    QStringList m_latestCalls;
    std::deque<Failure> m_failures;
    bool m_holding = false;
    std::deque<std::shared_ptr<Gate>> m_held;
};

// Makes every speech synthesiser created from now on a recording one; `latest` points at the
// one made last (the analysis controller makes one when it is constructed).
inline void installRecordingSpeech(RecordingSpeechSynthesizer*& latest) {
    Facilities::setSpeechSynthesizerFactory([&latest] {
        auto speech = std::make_unique<RecordingSpeechSynthesizer>();
        latest = speech.get();
        return speech;
    });
}
