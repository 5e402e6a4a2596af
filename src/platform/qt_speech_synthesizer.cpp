/*
 * Speaks texts through a Qt text-to-speech engine that is created on first use, with texts kept in
 * an UtteranceQueue fed by the engine's Speaking, Ready and error signals. Each queued text
 * captures the language, voice, rate, pitch and volume in force when it was queued, and these are
 * applied to the engine just before it is said. A language's voice is chosen once by scoring the
 * engine's voices, then cached. Dropping the engine clears the queue, that cache and the name of
 * the voice last applied, so a new engine is set up afresh.
 */
#include "platform/qt_speech_synthesizer.h"

#include "core/errors.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace {

// Linux has several Qt speech plug-ins; speech-dispatcher is the one that works reliably
// (flite does not). Elsewhere the platform's default engine is used.
const QString preferredEngine = QStringLiteral("speechd");

QString tagOf(const QLocale& locale) {
    return locale.name().replace(QLatin1Char('_'), QLatin1Char('-'));
}

// Only NaN and infinities are rejected; any finite value is stored and is clamped only when it is
// applied to the engine.
void requireFinite(double value, const char* what) {
    if (!std::isfinite(value))
        throw AppError(QStringLiteral("The speech %1 must be a number").arg(QLatin1String(what)));
}

} // namespace

QtSpeechSynthesizer::QtSpeechSynthesizer(QObject* parent)
    : QObject(parent)
    , m_queue([this] {
        // Lets the queue cut off the text being spoken; with no engine there is nothing to stop.
        if (m_engine)
            m_engine->stop();
    }) {}

QtSpeechSynthesizer::~QtSpeechSynthesizer() {
    discardEngine();
}

QCoro::Task<> QtSpeechSynthesizer::setLanguage(const QString& bcp47) {
    // QLocale turns an unrecognised tag into the C locale, which is rejected like an empty one.
    // The setting only affects texts queued afterwards.
    const QLocale locale(bcp47.trimmed());
    if (bcp47.trimmed().isEmpty() || locale.language() == QLocale::C)
        throw AppError(QStringLiteral("Unknown speech language \"%1\"").arg(bcp47));
    m_locale = locale;
    co_return;
}

QCoro::Task<> QtSpeechSynthesizer::setRate(double rate) {
    requireFinite(rate, "rate");
    m_rate = rate;
    co_return;
}

QCoro::Task<> QtSpeechSynthesizer::setVolume(double volume) {
    requireFinite(volume, "volume");
    m_volume = volume;
    co_return;
}

QCoro::Task<> QtSpeechSynthesizer::setPitch(double pitch) {
    requireFinite(pitch, "pitch");
    m_pitch = pitch;
    co_return;
}

QCoro::Task<> QtSpeechSynthesizer::speak(const QString& text) {
    enqueue(text, UtteranceQueue::Kind::Kept);
    co_return;
}

QCoro::Task<> QtSpeechSynthesizer::speakLatest(const QString& text) {
    enqueue(text, UtteranceQueue::Kind::Replaceable);
    co_return;
}

void QtSpeechSynthesizer::enqueue(const QString& text, UtteranceQueue::Kind kind) {
    // The engine is obtained and the voice is looked up before the empty-text check, so even an
    // empty text reports an unavailable engine or a missing voice.
    QTextToSpeech& tts = engine();
    Utterance utterance{text, m_locale, std::nullopt, m_rate, m_pitch, m_volume};
    if (m_locale)
        utterance.voice = voiceFor(tts, *m_locale);
    // Engines neither speak nor report anything for an empty text.
    if (text.trimmed().isEmpty())
        return;

    // The limit is scaled and rounded, with a floor of one millisecond: a 7000 ms limit at a scale
    // of 0.5 becomes 3500 ms, and a tiny scale still gives 1 ms rather than 0.
    const auto limit = std::chrono::milliseconds(std::max<long long>(
        1, std::llround(static_cast<double>(timeLimit(text, m_rate).count()) * m_timeLimitScale)));
    // The utterance is captured by value, so later setting changes do not reach a text that is
    // already queued.
    m_queue.enqueue([this, utterance] { startUtterance(utterance); }, limit, kind);
}

// Maps a rate where 0.5 is normal onto Qt's range of -1 to 1: 0 gives -1, 0.5 gives 0, 1 gives 1,
// and anything beyond is clamped.
double QtSpeechSynthesizer::qtRate(double rate) {
    return std::clamp(2.0 * rate - 1.0, -1.0, 1.0);
}

// A pitch of 1 is Qt's neutral 0; 0 and 2 reach the ends of its range.
double QtSpeechSynthesizer::qtPitch(double pitch) {
    return std::clamp(pitch - 1.0, -1.0, 1.0);
}

double QtSpeechSynthesizer::qtVolume(double volume) {
    return std::clamp(volume, 0.0, 1.0);
}

// For "Call 911 now" there are 3 words and 3 digits, so 6 units. At rate 0.5 Qt's rate is 0 and
// the speed is 1, giving 5 + 6 = 11 s, or 11000 ms. At rate 1 the speed is 2, giving 8000 ms.
std::chrono::milliseconds QtSpeechSynthesizer::timeLimit(const QString& text, double rate) {
    // Words, plus every digit: a number is read out as several words.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    auto units = static_cast<double>(text.split(space, Qt::SkipEmptyParts).size());
    units += static_cast<double>(
        std::count_if(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }));
    // Voices speak about three words a second at their normal rate; one a second is generous.
    // Qt's rate -1 roughly halves the speed and +1 doubles it.
    constexpr double wordsPerSecond = 1.0;
    constexpr double marginSeconds = 5.0;
    // A rate that is not finite counts as the normal 0.5.
    const double speed = std::pow(2.0, qtRate(std::isfinite(rate) ? rate : 0.5));
    const double seconds = marginSeconds + units / (wordsPerSecond * speed);
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// Only voices of the wanted language count. A matching territory scores 4, a territory name inside
// the voice's name scores 2, and a name without '+' scores 1. For en-US, "English (America)" with
// locale en_US scores 7 and beats "English (America)+f3" with 6. Ties go to the shorter name, and
// then to the earlier voice. The result is empty when no voice has the language.
std::optional<qsizetype> QtSpeechSynthesizer::chooseVoice(const QList<VoiceInfo>& voices,
                                                          const QLocale& wanted) {
    QStringList territoryNames;
    if (wanted.territory() != QLocale::AnyTerritory) {
        territoryNames << QLocale::territoryToString(wanted.territory())
                       << wanted.nativeTerritoryName();
        // What espeak-ng calls its voice for the United States.
        if (wanted.territory() == QLocale::UnitedStates)
            territoryNames << QStringLiteral("America");
    }

    std::optional<qsizetype> best;
    int bestScore = -1;
    for (qsizetype i = 0; i < voices.size(); ++i) {
        const VoiceInfo& voice = voices.at(i);
        if (voice.locale.language() != wanted.language())
            continue;
        int score = 0;
        if (voice.locale.territory() == wanted.territory())
            score += 4;
        if (std::any_of(territoryNames.begin(), territoryNames.end(), [&](const QString& name) {
                return !name.isEmpty() && voice.name.contains(name, Qt::CaseInsensitive);
            }))
            score += 2;
        // espeak-ng names the variants of a voice "Voice+Variant".
        if (!voice.name.contains(QLatin1Char('+')))
            score += 1;
        // The first matching voice always beats -1, so best is set before the tie branch reads it.
        if (score > bestScore ||
            (score == bestScore && voice.name.size() < voices.at(*best).name.size())) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

// Builds and checks the engine ahead of time. A failure leaves no engine behind, so the first
// text's own call builds it again.
void QtSpeechSynthesizer::prepare() {
    try {
        engine();
    } catch (const AppError&) {
        // Reported by the first text instead, to whoever waits for it.
    }
}

// Creates the engine when there is none, asking for the default engine by an empty name when
// speech-dispatcher is absent. It is checked on every call, so an engine that has lost its voices
// is dropped and the next call builds another.
QTextToSpeech& QtSpeechSynthesizer::engine() {
    if (!m_engine) {
        const QStringList engines = QTextToSpeech::availableEngines();
        if (engines.isEmpty())
            throw AppError(QStringLiteral("Speech is unavailable: no speech engine is installed"));
        m_engine = std::make_unique<QTextToSpeech>(
            engines.contains(preferredEngine) ? preferredEngine : QString());
        connect(m_engine.get(), &QTextToSpeech::stateChanged, this,
                &QtSpeechSynthesizer::onEngineState);
        connect(m_engine.get(), &QTextToSpeech::errorOccurred, this,
                [this](QTextToSpeech::ErrorReason, const QString& description) {
                    onEngineError(description);
                });
    }
    // An engine in error stays so; the next text tries a new one (the speech server may have
    // come back).
    if (m_engine->state() == QTextToSpeech::Error) {
        QString reason = m_engine->errorString();
        if (reason.isEmpty())
            reason = QStringLiteral("the speech engine reported an error");
        discardEngine();
        throw AppError(QStringLiteral("Speech is unavailable: %1").arg(reason));
    }
    if (m_engine->availableLocales().isEmpty()) {
        discardEngine();
        throw AppError(QStringLiteral("Speech is unavailable: the speech engine has no voices"));
    }
    return *m_engine;
}

// Drops queued texts, the voices chosen from this engine's lists and the applied voice name, so a
// new engine gets its voice set before its first text.
void QtSpeechSynthesizer::discardEngine() {
    m_queue.clear();
    m_voices.clear();
    m_appliedVoice.clear();
    if (m_engine) {
        m_engine->disconnect(this);
        m_engine.reset();
    }
}

QVoice QtSpeechSynthesizer::voiceFor(QTextToSpeech& tts, const QLocale& locale) {
    // The cache is keyed by QLocale::name(), so tags that resolve to the same locale share one
    // entry.
    if (const auto found = m_voices.constFind(locale.name()); found != m_voices.constEnd())
        return *found;

    // Qt lists the voices of the engine's current locale only. Setting the locale also picks
    // a voice of the engine's choosing, which can be an odd one ("English (Caribbean)" for
    // en-US), so the voice is chosen here and set before each text.
    tts.setLocale(locale);
    // Setting the locale can change the engine's voice, so the applied name is forgotten and
    // startUtterance sets the voice again.
    m_appliedVoice.clear();
    const QList<QVoice> voices = tts.availableVoices();
    QList<VoiceInfo> candidates;
    candidates.reserve(voices.size());
    for (const QVoice& voice : voices)
        candidates.append({voice.name(), voice.locale()});
    const std::optional<qsizetype> chosen = chooseVoice(candidates, locale);
    if (!chosen)
        throw AppError(QStringLiteral("No speech voice for %1 is installed").arg(tagOf(locale)));
    // The candidates were built in the same order as the voices, so the chosen index points at the
    // same voice here.
    const QVoice voice = voices.at(*chosen);
    m_voices.insert(locale.name(), voice);
    return voice;
}

void QtSpeechSynthesizer::startUtterance(const Utterance& utterance) {
    if (!m_engine)
        throw AppError(QStringLiteral("Speech is unavailable: the speech engine has gone"));
    QTextToSpeech& tts = *m_engine;
    // m_starting marks the span of say(). An error the engine signals during it is held in
    // m_startError and thrown from here, rather than reported to the queue as a failure of speech
    // already under way. The guard clears the flag even when this method throws.
    m_starting = true;
    m_startError.clear();
    const auto done = qScopeGuard([this] { m_starting = false; });

    // The locale and voice are set again only when the voice differs from the one last applied,
    // because setting the locale makes the engine pick a voice of its own.
    if (utterance.voice && utterance.voice->name() != m_appliedVoice) {
        tts.setLocale(*utterance.locale);
        tts.setVoice(*utterance.voice);
        m_appliedVoice = utterance.voice->name();
    }
    tts.setRate(qtRate(utterance.rate));
    tts.setPitch(qtPitch(utterance.pitch));
    tts.setVolume(qtVolume(utterance.volume));
    tts.say(utterance.text);

    if (!m_startError.isEmpty())
        throw AppError(QStringLiteral("Speech failed: %1").arg(m_startError));
    // The engine's state is checked as well, so an Error state without a signalled error during
    // say() still fails this text.
    if (tts.state() == QTextToSpeech::Error) {
        const QString reason = tts.errorString();
        throw AppError(QStringLiteral("Speech failed: %1")
                           .arg(reason.isEmpty() ? QStringLiteral("the speech engine reported "
                                                                  "an error")
                                                 : reason));
    }
}

// Forwards Speaking and Ready to the queue, which uses them to follow the text under way.
void QtSpeechSynthesizer::onEngineState(QTextToSpeech::State state) {
    switch (state) {
    case QTextToSpeech::Speaking:
        m_queue.engineStartedSpeaking();
        break;
    case QTextToSpeech::Ready:
        m_queue.engineReady();
        break;
    case QTextToSpeech::Paused:
    case QTextToSpeech::Error:
        // Errors come with errorOccurred, which carries the description.
        break;
    }
}

void QtSpeechSynthesizer::onEngineError(const QString& description) {
    const QString text =
        description.isEmpty() ? QStringLiteral("the speech engine reported an error") : description;
    if (m_starting) {
        m_startError = text;
        return;
    }
    // Outside startUtterance the error goes to the queue as the failure of the text being spoken.
    m_queue.engineFailed(text);
}
