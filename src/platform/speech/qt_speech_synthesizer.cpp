#include "platform/speech/qt_speech_synthesizer.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <utility>
#include <vector>

namespace {

// Starting the engine takes one or two seconds; far longer means that it is stuck.
constexpr std::chrono::milliseconds defaultStartLimit = std::chrono::seconds(15);
// How long closing waits for the worker to end before leaving it behind.
constexpr std::chrono::milliseconds shutdownWait = std::chrono::seconds(2);

QString tagOf(const QLocale& locale) {
    return locale.name().replace(QLatin1Char('_'), QLatin1Char('-'));
}

QString describeLimit(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(limit.count() / 1000);
    return QStringLiteral("%1 ms").arg(limit.count());
}

void requireFinite(double value, const char* what) {
    if (!std::isfinite(value))
        throw AppError(QStringLiteral("The speech %1 must be a number").arg(QLatin1String(what)));
}

// Runs the function in the worker's thread, after the requests given before it.
template <typename Function>
void post(SpeechEngineWorker& worker, Function function) {
    QMetaObject::invokeMethod(&worker, std::move(function), Qt::QueuedConnection);
}

} // namespace

struct QtSpeechSynthesizer::Intake {
    bool done = false;
    QString failure;
    std::coroutine_handle<> waiter;
};

class QtSpeechSynthesizer::IntakeAwaiter {
public:
    explicit IntakeAwaiter(std::shared_ptr<Intake> intake)
        : m_intake(std::move(intake)) {}

    bool await_ready() const { return m_intake->done; }
    void await_suspend(std::coroutine_handle<> handle) { m_intake->waiter = handle; }
    void await_resume() const {}

private:
    std::shared_ptr<Intake> m_intake;
};

QtSpeechSynthesizer::QtSpeechSynthesizer(QObject* parent)
    : QObject(parent)
    , m_startLimit(defaultStartLimit)
    , m_queue([this] { stopEngine(); }) {
    m_requestTimer.setSingleShot(true);
    connect(&m_requestTimer, &QTimer::timeout, this, &QtSpeechSynthesizer::onRequestOverdue);
}

QtSpeechSynthesizer::~QtSpeechSynthesizer() {
    if (!m_thread)
        return;
    m_worker->want(0);
    disconnect(m_worker, nullptr, this, nullptr);
    m_thread->quit();
    if (m_thread->wait(QDeadlineTimer(shutdownWait)))
        return;
    // The worker is stuck inside the engine, which may hold a lock of the speech library:
    // terminating the thread could leave that lock held for the rest of the process. It is
    // left behind instead; it ends, and it and its thread are deleted, once the engine lets
    // it go. Until then the process can still exit.
    (void)m_thread.release();
}

QCoro::Task<> QtSpeechSynthesizer::setLanguage(const QString& bcp47) {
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
    return awaitIntake(admit(text, UtteranceQueue::Kind::Kept));
}

QCoro::Task<> QtSpeechSynthesizer::speakLatest(const QString& text) {
    return awaitIntake(admit(text, UtteranceQueue::Kind::Replaceable));
}

QCoro::Task<> QtSpeechSynthesizer::awaitIntake(std::shared_ptr<Intake> intake) {
    IntakeAwaiter taken(intake);
    co_await taken;
    if (!intake->failure.isEmpty())
        throw AppError(intake->failure);
}

std::shared_ptr<QtSpeechSynthesizer::Intake> QtSpeechSynthesizer::admit(const QString& text,
                                                                        UtteranceQueue::Kind kind) {
    auto intake = std::make_shared<Intake>();
    const auto limit = std::chrono::milliseconds(std::max<long long>(
        1, std::llround(static_cast<double>(timeLimit(text, m_rate).count()) * m_timeLimitScale)));
    m_intake.push_back({SpeechEngineWorker::Utterance{text, m_locale, m_rate, m_pitch, m_volume},
                        kind, limit, intake});
    admitWaiting();
    return intake;
}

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
    const double speed =
        std::pow(2.0, SpeechVoiceSettings::qtRate(std::isfinite(rate) ? rate : 0.5));
    const double seconds = marginSeconds + units / (wordsPerSecond * speed);
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

int QtSpeechSynthesizer::workersAlive() {
    return SpeechEngineWorker::alive();
}

void QtSpeechSynthesizer::prepare() {
    // A failure is left for the first text to report.
    if (m_status == EngineStatus::Absent && m_startFailure.isEmpty())
        startEngine();
}

void QtSpeechSynthesizer::admitWaiting() {
    std::vector<std::shared_ptr<Intake>> finished;
    while (!m_intake.empty()) {
        Waiting& next = m_intake.front();
        QString failure;
        if (m_status == EngineStatus::Absent) {
            if (m_startFailure.isEmpty()) {
                startEngine();
                continue;
            }
            failure = std::exchange(m_startFailure, QString());
        } else if (m_status == EngineStatus::Starting) {
            if (!m_requestOverdue)
                break;
            failure = QStringLiteral("Speech is unavailable: the speech engine did not start "
                                     "within %1")
                          .arg(describeLimit(m_startLimit));
        } else {
            const std::optional<QLocale>& locale = next.utterance.locale;
            const auto voice = locale ? m_voices.constFind(locale->name()) : m_voices.constEnd();
            const bool voiceKnown = voice != m_voices.constEnd();
            if (voiceKnown && voice->isEmpty()) {
                failure = QStringLiteral("No speech voice for %1 is installed").arg(tagOf(*locale));
            } else if (m_engineState == QTextToSpeech::Error) {
                // An engine in error stays so; the next text tries a new one (the speech
                // server may have come back).
                failure = QStringLiteral("Speech is unavailable: %1")
                              .arg(m_engineError.isEmpty()
                                       ? QStringLiteral("the speech engine reported an error")
                                       : m_engineError);
                discardEngine();
            } else if (locale && !voiceKnown) {
                if (m_voiceRequest.isEmpty()) {
                    requestVoice(*locale);
                    break;
                }
                if (!m_requestOverdue)
                    break;
                failure = QStringLiteral("Speech is unavailable: the speech engine did not "
                                         "answer within %1")
                              .arg(describeLimit(m_startLimit));
            }
        }

        // Engines neither speak nor report anything for an empty text.
        if (failure.isEmpty() && !next.utterance.text.trimmed().isEmpty())
            m_queue.enqueue([this, utterance = next.utterance] { startUtterance(utterance); },
                            next.timeLimit, next.kind);
        next.intake->done = true;
        next.intake->failure = failure;
        finished.push_back(std::move(next.intake));
        m_intake.pop_front();
    }

    // Resumed from the event loop, in order: a caller may give this object more texts, or
    // delete it, which it must not do from inside a report of the worker.
    for (const std::shared_ptr<Intake>& intake : finished) {
        if (const std::coroutine_handle<> waiter = intake->waiter)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

SpeechEngineWorker& QtSpeechSynthesizer::worker() {
    if (!m_thread) {
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("speech engine"));
        m_worker = new SpeechEngineWorker;
        m_worker->moveToThread(m_thread.get());
        // The worker and its engine are deleted in their own thread as it ends; the thread
        // object deletes itself only when it has been left behind (otherwise it is deleted
        // first, and this request with it).
        connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
        connect(m_thread.get(), &QThread::finished, m_thread.get(), &QObject::deleteLater);

        connect(m_worker, &SpeechEngineWorker::started, this, &QtSpeechSynthesizer::onStarted,
                Qt::QueuedConnection);
        connect(m_worker, &SpeechEngineWorker::startFailed, this,
                &QtSpeechSynthesizer::onStartFailed, Qt::QueuedConnection);
        connect(m_worker, &SpeechEngineWorker::voiceChosen, this,
                &QtSpeechSynthesizer::onVoiceChosen, Qt::QueuedConnection);
        connect(m_worker, &SpeechEngineWorker::voiceApplied, this,
                &QtSpeechSynthesizer::onVoiceApplied, Qt::QueuedConnection);
        connect(m_worker, &SpeechEngineWorker::stateReported, this,
                &QtSpeechSynthesizer::onEngineState, Qt::QueuedConnection);
        connect(m_worker, &SpeechEngineWorker::failed, this, &QtSpeechSynthesizer::onEngineFailed,
                Qt::QueuedConnection);
        m_thread->start();
    }
    return *m_worker;
}

void QtSpeechSynthesizer::startEngine() {
    SpeechEngineWorker& engineWorker = worker();
    const std::uint64_t generation = ++m_generation;
    m_status = EngineStatus::Starting;
    m_requestOverdue = false;
    m_requestTimer.start(m_startLimit);
    post(engineWorker, [&engineWorker, generation] { engineWorker.start(generation); });
}

void QtSpeechSynthesizer::requestVoice(const QLocale& locale) {
    SpeechEngineWorker& engineWorker = worker();
    const std::uint64_t generation = m_generation;
    m_voiceRequest = locale.name();
    m_requestOverdue = false;
    m_requestTimer.start(m_startLimit);
    post(engineWorker,
         [&engineWorker, generation, locale] { engineWorker.chooseVoice(generation, locale); });
}

void QtSpeechSynthesizer::discardEngine() {
    m_queue.clear();
    m_currentUtterance = 0;
    m_voices.clear();
    m_voiceRequest.clear();
    m_requestTimer.stop();
    m_requestOverdue = false;
    m_status = EngineStatus::Absent;
    m_engineState = QTextToSpeech::Ready;
    m_engineError.clear();
    m_engineVoice.clear();
    // Reports of the engine that goes are stale from now on.
    ++m_generation;
    if (m_worker) {
        SpeechEngineWorker& engineWorker = *m_worker;
        engineWorker.want(0);
        post(engineWorker, [&engineWorker] { engineWorker.discard(); });
    }
}

void QtSpeechSynthesizer::stopEngine() {
    m_currentUtterance = 0;
    if (m_worker) {
        SpeechEngineWorker& engineWorker = *m_worker;
        engineWorker.want(0);
        post(engineWorker, [&engineWorker] { engineWorker.stop(); });
    }
}

void QtSpeechSynthesizer::startUtterance(const SpeechEngineWorker::Utterance& utterance) {
    SpeechEngineWorker& engineWorker = worker();
    const std::uint64_t id = ++m_lastUtterance;
    m_currentUtterance = id;
    engineWorker.want(id);
    post(engineWorker, [&engineWorker, id, utterance] { engineWorker.say(id, utterance); });
}

void QtSpeechSynthesizer::onRequestOverdue() {
    m_requestOverdue = true;
    admitWaiting();
}

void QtSpeechSynthesizer::onStarted(std::uint64_t generation, const QString& voiceName) {
    if (generation != m_generation || m_status != EngineStatus::Starting)
        return;
    m_status = EngineStatus::Ready;
    m_requestTimer.stop();
    m_requestOverdue = false;
    m_engineState = QTextToSpeech::Ready;
    m_engineError.clear();
    m_engineVoice = voiceName;
    admitWaiting();
}

void QtSpeechSynthesizer::onStartFailed(std::uint64_t generation, const QString& reason) {
    if (generation != m_generation || m_status != EngineStatus::Starting)
        return;
    m_status = EngineStatus::Absent;
    m_requestTimer.stop();
    m_requestOverdue = false;
    m_startFailure = QStringLiteral("Speech is unavailable: %1").arg(reason);
    admitWaiting();
}

void QtSpeechSynthesizer::onVoiceChosen(std::uint64_t generation, const QString& localeName,
                                        bool found, const QString& voiceName) {
    if (generation != m_generation)
        return;
    if (localeName == m_voiceRequest) {
        m_voiceRequest.clear();
        m_requestTimer.stop();
        m_requestOverdue = false;
    }
    m_voices.insert(localeName, found ? voiceName : QString());
    admitWaiting();
}

void QtSpeechSynthesizer::onVoiceApplied(std::uint64_t generation, const QString& voiceName) {
    if (generation == m_generation)
        m_engineVoice = voiceName;
}

void QtSpeechSynthesizer::onEngineState(std::uint64_t generation, std::uint64_t id,
                                        QTextToSpeech::State state, const QString& errorString) {
    if (generation != m_generation)
        return;
    m_engineState = state;
    m_engineError = state == QTextToSpeech::Error ? errorString : QString();
    // Reports about a text the queue has given up are not about the one it waits for.
    if (id == 0 || id != m_currentUtterance)
        return;
    switch (state) {
    case QTextToSpeech::Speaking:
        m_queue.engineStartedSpeaking();
        break;
    case QTextToSpeech::Ready:
        m_queue.engineReady();
        break;
    case QTextToSpeech::Paused:
    case QTextToSpeech::Error:
        // Errors come with their own report, which carries the description.
        break;
    }
}

void QtSpeechSynthesizer::onEngineFailed(std::uint64_t generation, std::uint64_t id,
                                         const QString& description) {
    if (generation != m_generation || id == 0 || id != m_currentUtterance)
        return;
    m_queue.engineFailed(description);
}
