#include "platform/speech/speech_engine_worker.h"

#include "platform/speech/speech_voice_settings.h"

#include <QList>
#include <QStringList>

namespace {

// Linux has several Qt speech plug-ins; speech-dispatcher is the one that works reliably
// (flite does not). Elsewhere the platform's default engine is used.
const QString preferredEngine = QStringLiteral("speechd");

std::atomic<int> workersAlive{0};

} // namespace

SpeechEngineWorker::SpeechEngineWorker() {
    ++workersAlive;
}

SpeechEngineWorker::~SpeechEngineWorker() {
    discard();
    --workersAlive;
}

int SpeechEngineWorker::alive() {
    return workersAlive.load();
}

void SpeechEngineWorker::start(std::uint64_t generation) {
    discard();
    m_generation = generation;
    const QStringList engines = QTextToSpeech::availableEngines();
    if (engines.isEmpty()) {
        Q_EMIT startFailed(generation, QStringLiteral("no speech engine is installed"));
        return;
    }
    m_engine = std::make_unique<QTextToSpeech>(engines.contains(preferredEngine) ? preferredEngine
                                                                                 : QString());
    // The engine reports from the server's own thread too; with this object as the receiver,
    // every report is handled here, in order.
    connect(m_engine.get(), &QTextToSpeech::stateChanged, this, &SpeechEngineWorker::onEngineState);
    connect(m_engine.get(), &QTextToSpeech::errorOccurred, this,
            [this](QTextToSpeech::ErrorReason, const QString& description) {
                onEngineError(description);
            });

    if (m_engine->state() == QTextToSpeech::Error) {
        QString reason = m_engine->errorString();
        if (reason.isEmpty())
            reason = QStringLiteral("the speech engine reported an error");
        discard();
        Q_EMIT startFailed(generation, reason);
        return;
    }
    if (m_engine->availableLocales().isEmpty()) {
        discard();
        Q_EMIT startFailed(generation, QStringLiteral("the speech engine has no voices"));
        return;
    }
    Q_EMIT started(generation, m_engine->voice().name());
}

void SpeechEngineWorker::chooseVoice(std::uint64_t generation, const QLocale& locale) {
    if (!m_engine || generation != m_generation)
        return;
    // Qt lists the voices of the engine's current locale only. Setting the locale also picks
    // a voice of the engine's choosing, which can be an odd one ("English (Caribbean)" for
    // en-US), so the voice is chosen here and set before each text.
    m_engine->setLocale(locale);
    m_appliedVoice.clear();
    const QList<QVoice> voices = m_engine->availableVoices();
    QList<SpeechVoiceSettings::VoiceInfo> candidates;
    candidates.reserve(voices.size());
    for (const QVoice& voice : voices)
        candidates.append({voice.name(), voice.locale()});
    const std::optional<qsizetype> chosen = SpeechVoiceSettings::chooseVoice(candidates, locale);
    if (!chosen) {
        Q_EMIT voiceChosen(generation, locale.name(), false, QString());
        return;
    }
    const QVoice& voice = voices.at(*chosen);
    m_voices.insert(locale.name(), voice);
    Q_EMIT voiceChosen(generation, locale.name(), true, voice.name());
}

void SpeechEngineWorker::say(std::uint64_t id, const Utterance& utterance) {
    // Requests wait here while the engine is stuck; by the time one comes up, the owner may
    // have given it up and gone on.
    if (!wanted(id))
        return;
    if (!m_engine) {
        Q_EMIT failed(m_generation, id, QStringLiteral("the speech engine has gone"));
        return;
    }
    QTextToSpeech& tts = *m_engine;
    m_saying = id;
    m_starting = true;
    m_startError.clear();

    if (utterance.locale) {
        const auto voice = m_voices.constFind(utterance.locale->name());
        if (voice != m_voices.constEnd() && voice->name() != m_appliedVoice) {
            tts.setLocale(*utterance.locale);
            tts.setVoice(*voice);
            m_appliedVoice = voice->name();
            Q_EMIT voiceApplied(m_generation, m_appliedVoice);
        }
    }
    tts.setRate(SpeechVoiceSettings::qtRate(utterance.rate));
    tts.setPitch(SpeechVoiceSettings::qtPitch(utterance.pitch));
    tts.setVolume(SpeechVoiceSettings::qtVolume(utterance.volume));
    // Each setting waits for the server; it may have taken long enough for the owner to go on.
    if (!wanted(id)) {
        m_starting = false;
        return;
    }
    tts.say(utterance.text);
    m_starting = false;

    if (!m_startError.isEmpty()) {
        Q_EMIT failed(m_generation, id, m_startError);
    } else if (tts.state() == QTextToSpeech::Error) {
        const QString reason = tts.errorString();
        Q_EMIT failed(m_generation, id,
                      reason.isEmpty() ? QStringLiteral("the speech engine reported an error")
                                       : reason);
    }
}

void SpeechEngineWorker::stop() {
    if (m_engine)
        m_engine->stop();
}

void SpeechEngineWorker::discard() {
    m_voices.clear();
    m_appliedVoice.clear();
    m_saying = 0;
    if (m_engine) {
        m_engine->disconnect(this);
        m_engine.reset();
    }
}

void SpeechEngineWorker::onEngineState(QTextToSpeech::State state) {
    if (!m_engine)
        return;
    Q_EMIT stateReported(m_generation, m_saying, state,
                         state == QTextToSpeech::Error ? m_engine->errorString() : QString());
}

void SpeechEngineWorker::onEngineError(const QString& description) {
    const QString text =
        description.isEmpty() ? QStringLiteral("the speech engine reported an error") : description;
    if (m_starting) {
        m_startError = text;
        return;
    }
    Q_EMIT failed(m_generation, m_saying, text);
}
