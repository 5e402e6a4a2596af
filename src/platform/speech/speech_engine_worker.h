#pragma once

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTextToSpeech>
#include <QVoice>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

// The Qt speech engine and every call into it, in a thread of its own.
//
// The speech-dispatcher engine waits for its server's answer to every call, without a time
// limit: a server without a working audio output can keep it waiting for ever. Whatever does
// so must not be the user-interface thread, so the owner (QtSpeechSynthesizer) only ever
// invokes these operations queued, from its own thread, and hears back through the signals.
//
// An engine generation names one engine: reports about an earlier one are stale. An utterance
// id names one text handed to the engine: reports about the engine's state carry the id of the
// text it was given last, so that the owner can tell them from those of a text it gave up.
class SpeechEngineWorker : public QObject {
    Q_OBJECT
public:
    struct Utterance {
        QString text;
        std::optional<QLocale> locale;
        double rate;
        double pitch;
        double volume;
    };

    SpeechEngineWorker();
    ~SpeechEngineWorker() override;

    // Workers not yet destroyed: one whose thread was left behind stuck in the engine goes
    // once the engine lets it go.
    static int alive();

    // Callable from any thread. The utterance the owner wants spoken now (0 for none): a text
    // waiting in this thread's queue that the owner has since given up is not spoken.
    void want(std::uint64_t id) { m_wanted.store(id); }

    // The operations, run in the worker's thread.
    void start(std::uint64_t generation);
    void chooseVoice(std::uint64_t generation, const QLocale& locale);
    void say(std::uint64_t id, const Utterance& utterance);
    void stop();
    void discard();

Q_SIGNALS:
    // The engine of this generation is ready, speaking with the voice.
    void started(std::uint64_t generation, const QString& voiceName);
    // It could not be started, for the reason (the engine's own words where it gave some).
    void startFailed(std::uint64_t generation, const QString& reason);
    // The voice chosen for the locale (by QLocale::name()); found is false when none speaks it.
    void voiceChosen(std::uint64_t generation, const QString& localeName, bool found,
                     const QString& voiceName);
    // The engine speaks with another voice now.
    void voiceApplied(std::uint64_t generation, const QString& voiceName);
    // The engine's state, with its error text when the state is Error.
    void stateReported(std::uint64_t generation, std::uint64_t id, QTextToSpeech::State state,
                       const QString& errorString);
    // The engine failed to speak the utterance, or reported an error while speaking it.
    void failed(std::uint64_t generation, std::uint64_t id, const QString& description);

private:
    void onEngineState(QTextToSpeech::State state);
    void onEngineError(const QString& description);
    bool wanted(std::uint64_t id) const { return m_wanted.load() == id; }

    std::atomic<std::uint64_t> m_wanted{0};
    std::unique_ptr<QTextToSpeech> m_engine;
    std::uint64_t m_generation = 0;
    // The voice chosen for each language (by QLocale::name()), and the one the engine has now.
    QHash<QString, QVoice> m_voices;
    QString m_appliedVoice;
    // The utterance the engine was given last.
    std::uint64_t m_saying = 0;
    // While an utterance is being handed over, an engine error is that utterance's failure.
    bool m_starting = false;
    QString m_startError;
};
