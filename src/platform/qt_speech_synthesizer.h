#pragma once

#include "platform/speech_synthesizer.h"
#include "platform/utterance_queue.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTextToSpeech>
#include <QVoice>

#include <chrono>
#include <memory>
#include <optional>

// The speech synthesiser on Qt TextToSpeech (speech-dispatcher on Linux, the system's voices on
// Windows).
//
// Creating the engine blocks the calling thread for seconds on Linux, so it is created when a
// text is first spoken, never by the constructor; settings given before only take effect then.
// Qt's engine cuts off the utterance in progress when it is given another, so texts wait in
// an UtteranceQueue and each is handed over when the engine is ready again.
class QtSpeechSynthesizer : public QObject, public SpeechSynthesizer {
    Q_OBJECT
public:
    explicit QtSpeechSynthesizer(QObject* parent = nullptr);
    ~QtSpeechSynthesizer() override;

    // Creates the engine now (it blocks for a second or more), so the first announcement
    // does not freeze the window at the moment the operator chooses a model.
    void prepare() override;
    QCoro::Task<> setLanguage(const QString& bcp47) override;
    QCoro::Task<> setRate(double rate) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> setPitch(double pitch) override;
    QCoro::Task<> speak(const QString& text) override;
    QCoro::Task<> speakLatest(const QString& text) override;

    // True while a text is being spoken or waits its turn.
    bool isSpeaking() const { return !m_queue.isIdle(); }
    // What the engine itself reports (Ready before it exists).
    QTextToSpeech::State engineState() const {
        return m_engine ? m_engine->state() : QTextToSpeech::Ready;
    }
    // The voice the engine speaks with now (empty before it exists).
    QString voiceName() const { return m_engine ? m_engine->voice().name() : QString(); }

    // Multiplies every utterance's time limit; tests make it tiny to stand for an engine that
    // never finishes.
    void setTimeLimitScale(double scale) { m_timeLimitScale = scale; }

    // Our scales on Qt's: rate 0..1 (0.5 normal) on -1..1 (0 normal), pitch with 1 normal on
    // -1..1 (0 normal), volume 0..1 on 0..1. Values outside are clamped.
    static double qtRate(double rate);
    static double qtPitch(double pitch);
    static double qtVolume(double volume);

    // How long the engine may take to speak the text at the rate before it is given up: far
    // longer than any voice needs, so that only an engine that no longer reports reaches it.
    static std::chrono::milliseconds timeLimit(const QString& text, double rate);

    // Which of the voices to speak the language with: one of exactly that language and
    // territory if there is one, preferring a voice that names the territory and is not a
    // variant of another voice ("English (America)" rather than "English (Caribbean)" or
    // "English (America)+Max"). Nothing when no voice speaks the language.
    struct VoiceInfo {
        QString name;
        QLocale locale;
    };
    static std::optional<qsizetype> chooseVoice(const QList<VoiceInfo>& voices,
                                                const QLocale& wanted);

private:
    struct Utterance {
        QString text;
        std::optional<QLocale> locale;
        std::optional<QVoice> voice;
        double rate;
        double pitch;
        double volume;
    };

    QTextToSpeech& engine();
    void discardEngine();
    QVoice voiceFor(QTextToSpeech& tts, const QLocale& locale);
    void enqueue(const QString& text, UtteranceQueue::Kind kind);
    void startUtterance(const Utterance& utterance);
    void onEngineState(QTextToSpeech::State state);
    void onEngineError(const QString& description);

    std::optional<QLocale> m_locale;
    double m_rate = 0.5;
    double m_pitch = 1.0;
    double m_volume = 1.0;
    double m_timeLimitScale = 1.0;

    UtteranceQueue m_queue;
    std::unique_ptr<QTextToSpeech> m_engine;
    // The voice chosen for each language (by BCP 47 name), and the one the engine has now.
    QHash<QString, QVoice> m_voices;
    QString m_appliedVoice;
    // While an utterance is being handed over, an engine error is its caller's failure.
    bool m_starting = false;
    QString m_startError;
};
