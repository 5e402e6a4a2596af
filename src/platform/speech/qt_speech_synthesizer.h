#pragma once

#include "platform/speech/speech_engine_worker.h"
#include "platform/speech/speech_synthesizer.h"
#include "platform/speech/speech_voice_settings.h"
#include "platform/speech/utterance_queue.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTextToSpeech>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

// The speech synthesiser on Qt TextToSpeech (speech-dispatcher on Linux, the system's voices on
// Windows).
//
// Every call into the engine can block for seconds (creating it) or for ever (speech-dispatcher
// waits for its server without a time limit), so the engine lives in a thread of its own, in
// a SpeechEngineWorker; this object, in the user-interface thread, only ever hands it requests
// and hears back through queued signals. A speak() waits for the worker only to start the
// engine or to choose the voice of a new language, and never longer than the start limit.
// Qt's engine cuts off the utterance in progress when it is given another, so texts wait in
// an UtteranceQueue and each is handed over when the engine is ready again; the queue's time
// limit also moves on from a worker that stays stuck.
class QtSpeechSynthesizer : public QObject, public SpeechSynthesizer {
    Q_OBJECT
public:
    explicit QtSpeechSynthesizer(QObject* parent = nullptr);
    // Waits a moment for the worker to end; one stuck in the engine is left to end by itself.
    ~QtSpeechSynthesizer() override;

    // Starts the engine in the worker now, so that the first announcement need not wait for
    // it; returns at once.
    void prepare() override;
    QCoro::Task<> setLanguage(const QString& bcp47) override;
    QCoro::Task<> setRate(double rate) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> setPitch(double pitch) override;
    QCoro::Task<> speak(const QString& text) override;
    QCoro::Task<> speakLatest(const QString& text) override;

    // True while a text is being spoken or waits its turn.
    bool isSpeaking() const { return !m_queue.isIdle() || !m_intake.empty(); }
    // What the engine itself last reported (Ready before it exists).
    QTextToSpeech::State engineState() const { return m_engineState; }
    // The voice the engine speaks with now (empty before it exists).
    QString voiceName() const { return m_engineVoice; }

    // Multiplies every utterance's time limit; tests make it tiny to stand for an engine that
    // never finishes.
    void setTimeLimitScale(double scale) { m_timeLimitScale = scale; }
    // How long a text waits for the engine to start, or to choose a new language's voice,
    // before it fails; tests shorten it.
    void setStartLimit(std::chrono::milliseconds limit) { m_startLimit = limit; }

    // Engine workers not yet destroyed, including any left behind stuck in the engine.
    static int workersAlive();

    // Our scales on Qt's (see SpeechVoiceSettings).
    static double qtRate(double rate) { return SpeechVoiceSettings::qtRate(rate); }
    static double qtPitch(double pitch) { return SpeechVoiceSettings::qtPitch(pitch); }
    static double qtVolume(double volume) { return SpeechVoiceSettings::qtVolume(volume); }

    // How long the engine may take to speak the text at the rate before it is given up: far
    // longer than any voice needs, so that only an engine that no longer reports reaches it.
    static std::chrono::milliseconds timeLimit(const QString& text, double rate);

    using VoiceInfo = SpeechVoiceSettings::VoiceInfo;
    static std::optional<qsizetype> chooseVoice(const QList<VoiceInfo>& voices,
                                                const QLocale& wanted) {
        return SpeechVoiceSettings::chooseVoice(voices, wanted);
    }

private:
    enum class EngineStatus { Absent, Starting, Ready };
    // How a text given to speak() ended its wait: taken, or failed with a description.
    struct Intake;
    class IntakeAwaiter;

    struct Waiting {
        SpeechEngineWorker::Utterance utterance;
        UtteranceQueue::Kind kind;
        std::chrono::milliseconds timeLimit;
        std::shared_ptr<Intake> intake;
    };

    // Takes the text in order, at once when the engine and the voice are ready; the task ends
    // when it has been taken or has failed, and needs this object no more.
    std::shared_ptr<Intake> admit(const QString& text, UtteranceQueue::Kind kind);
    static QCoro::Task<> awaitIntake(std::shared_ptr<Intake> intake);
    void admitWaiting();
    SpeechEngineWorker& worker();
    void startEngine();
    void requestVoice(const QLocale& locale);
    void discardEngine();
    void stopEngine();
    void startUtterance(const SpeechEngineWorker::Utterance& utterance);
    void onRequestOverdue();
    void onStarted(std::uint64_t generation, const QString& voiceName);
    void onStartFailed(std::uint64_t generation, const QString& reason);
    void onVoiceChosen(std::uint64_t generation, const QString& localeName, bool found,
                       const QString& voiceName);
    void onVoiceApplied(std::uint64_t generation, const QString& voiceName);
    void onEngineState(std::uint64_t generation, std::uint64_t id, QTextToSpeech::State state,
                       const QString& errorString);
    void onEngineFailed(std::uint64_t generation, std::uint64_t id, const QString& description);

    std::optional<QLocale> m_locale;
    double m_rate = 0.5;
    double m_pitch = 1.0;
    double m_volume = 1.0;
    double m_timeLimitScale = 1.0;
    std::chrono::milliseconds m_startLimit;

    // Texts given to speak() that wait for the engine to start or to choose a voice, in order.
    std::deque<Waiting> m_intake;
    UtteranceQueue m_queue;

    std::unique_ptr<QThread> m_thread;
    // Lives in m_thread and is deleted there as the thread ends.
    SpeechEngineWorker* m_worker = nullptr;

    // What is known here of the worker's engine.
    EngineStatus m_status = EngineStatus::Absent;
    std::uint64_t m_generation = 0;
    // Why the last start failed, until a text has reported it.
    QString m_startFailure;
    // The voice chosen for each language (by QLocale::name()); empty when none speaks it.
    QHash<QString, QString> m_voices;
    // The language whose voice the worker is choosing (empty when it chooses none).
    QString m_voiceRequest;
    // The worker has not answered the start or the voice request within the start limit.
    QTimer m_requestTimer;
    bool m_requestOverdue = false;
    QTextToSpeech::State m_engineState = QTextToSpeech::Ready;
    QString m_engineError;
    QString m_engineVoice;

    // The id given to the last utterance handed to the worker, and the id of the one the
    // queue waits for (0 once it has given that up).
    std::uint64_t m_lastUtterance = 0;
    std::uint64_t m_currentUtterance = 0;
};
