#include "core/debug_output.h"
#include "core/errors.h"
#include "platform/speech/qt_speech_synthesizer.h"
#include "support/run_task.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

// The Qt synthesiser against a real speech-dispatcher with espeak-ng, run by
// scripts/with-speech.sh, which sends the sound to a raw file (22050 Hz, signed 16-bit, mono)
// instead of a sound card, so that what was spoken can be measured.
namespace {

const QString sentence = QStringLiteral("Fish Species sardine, Number of Fish Detected 5, Number "
                                        "of Good Fish 3, Number of Bad Fish 2 ");
const QString opening = QStringLiteral("Opening Mackerel model...");

struct Audio {
    qint64 samples = 0;
    int peak = 0;
};

#ifdef Q_OS_LINUX
// The process that listens on the speech server's socket.
pid_t speechServerProcess() {
    const QByteArray path = QFile::encodeName(qEnvironmentVariable("XDG_RUNTIME_DIR") +
                                              QStringLiteral("/speech-dispatcher/speechd.sock"));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool known =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    ::close(fd);
    return known ? peer.pid : -1;
}

bool processStopped(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (name) state ...": the name may hold anything but ends at the last parenthesis.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.size() > end + 2 && line.at(end + 2) == 'T';
}

// Stops the process for as long as it lives: a speech server that no longer answers, as one
// stuck on its sound output. A watchdog lets the process go on after a minute, in case the
// thread under test is the one waiting for it, so that the test fails instead of hanging.
class ProcessPause {
public:
    explicit ProcessPause(pid_t pid)
        : m_pid(pid)
        , m_paused(::kill(pid, SIGSTOP) == 0)
        , m_watchdog([this] {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait_for(lock, std::chrono::minutes(1), [this] { return m_ended; })) {
                m_byWatchdog = true;
                ::kill(m_pid, SIGCONT);
            }
        }) {}

    ~ProcessPause() {
        {
            const std::lock_guard lock(m_mutex);
            m_ended = true;
        }
        m_wake.notify_all();
        m_watchdog.join();
        ::kill(m_pid, SIGCONT);
    }

    ProcessPause(const ProcessPause&) = delete;
    ProcessPause& operator=(const ProcessPause&) = delete;

    bool paused() const { return m_paused; }
    bool resumedByWatchdog() const { return m_byWatchdog.load(); }

private:
    const pid_t m_pid;
    const bool m_paused;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ended = false;
    std::atomic<bool> m_byWatchdog{false};
    std::thread m_watchdog;
};
#endif

} // namespace

class TestSpeechSynthesizer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        m_raw = qEnvironmentVariable("ZELBRIN_TEST_TTS_RAW");
        QVERIFY2(!m_raw.isEmpty(), "run this test through scripts/with-speech.sh");
        QVERIFY(QFileInfo::exists(m_raw));
    }

    void anAnnouncementIsHeard() {
        QtSpeechSynthesizer speech;
        const Audio audio = announce(speech, {opening}, 0.4);
        QVERIFY(!QTest::currentTestFailed());
        qInfo("\"%s\" at rate 0.4: %lld samples, peak %d", qPrintable(opening), audio.samples,
              audio.peak);
        QVERIFY2(audio.samples > 22050 / 2, "less than half a second of sound");
        QVERIFY2(audio.peak > 3000, "the sound is silent");
        // The explicitly chosen voice, not the engine's pick for en-US ("English (Caribbean)").
        QCOMPARE(speech.voiceName(), QStringLiteral("English (America)"));
    }

    void aSlowerRateTakesLonger() {
        QtSpeechSynthesizer speech;
        const Audio normal = announce(speech, {sentence}, 0.5);
        QVERIFY(!QTest::currentTestFailed());
        const Audio slower = announce(speech, {sentence}, 0.4);
        QVERIFY(!QTest::currentTestFailed());
        qInfo("the result sentence at rate 0.5: %lld samples; at rate 0.4: %lld samples",
              normal.samples, slower.samples);
        QVERIFY(normal.peak > 3000 && slower.peak > 3000);
        QVERIFY2(slower.samples > normal.samples * 105 / 100,
                 "rate 0.4 is not clearly slower than 0.5");
    }

    void anAnnouncementGivenDuringAnotherDoesNotCutItOff() {
        QtSpeechSynthesizer speech;
        const QString longer = sentence + sentence;
        const Audio first = announce(speech, {longer}, 0.4);
        QVERIFY(!QTest::currentTestFailed());
        const Audio second = announce(speech, {opening}, 0.4);
        QVERIFY(!QTest::currentTestFailed());

        // The second arrives once the engine speaks the first: Qt's engine alone would cut the
        // first off there.
        const qint64 start = rawSize();
        runTask(speech.speak(longer));
        QTRY_COMPARE_WITH_TIMEOUT(speech.engineState(), QTextToSpeech::Speaking, 30000);
        runTask(speech.speak(opening));
        const Audio both = measureFrom(start, speech);
        QVERIFY(!QTest::currentTestFailed());

        const qint64 sum = first.samples + second.samples;
        qInfo("alone: %lld + %lld = %lld samples; the second given during the first: %lld "
              "samples",
              first.samples, second.samples, sum, both.samples);
        QVERIFY2(both.samples > sum * 9 / 10, "an announcement was cut off");
        QVERIFY(both.samples < sum * 11 / 10);
    }

    void newerResultsGivenDuringOneReplaceThoseWaiting() {
        QtSpeechSynthesizer speech;
        // The first is long, so that it is still being spoken when the others arrive.
        const QString longer = sentence + sentence + sentence;
        const Audio first = announce(speech, {longer}, 0.4);
        QVERIFY(!QTest::currentTestFailed());
        const Audio one = announce(speech, {sentence}, 0.4);
        QVERIFY(!QTest::currentTestFailed());

        // Results arrive while the first is spoken: each one replaces the one before it that
        // still waits, so only the first and the newest are heard. Any other one would add a
        // whole result sentence; a lost newest one would take one away.
        DebugCapture debug;
        const int between = 4;
        const qint64 start = rawSize();
        runTask(speech.speakLatest(longer));
        QTRY_COMPARE_WITH_TIMEOUT(speech.engineState(), QTextToSpeech::Speaking, 30000);
        for (int i = 0; i <= between; ++i)
            runTask(speech.speakLatest(sentence));
        const Audio heard = measureFrom(start, speech);
        QVERIFY(!QTest::currentTestFailed());

        const qint64 sum = first.samples + one.samples;
        qInfo("alone: %lld + %lld = %lld samples; the first and %d newer results: %lld samples",
              first.samples, one.samples, sum, between + 1, heard.samples);
        QVERIFY2(heard.samples > sum * 9 / 10, "the first or the newest was not heard in full");
        QVERIFY2(heard.samples < sum * 11 / 10, "a replaced result was spoken");
        QCOMPARE(debug.messages().count(QStringLiteral(
                     "Speech: dropped an announcement that a newer result replaced")),
                 qsizetype(between));
    }

    void theQueueMovesOnWhenAnUtteranceOutlastsItsLimit() {
        // The engine here does finish; a tiny limit for one long text stands for an engine that
        // never would. That text is stopped, and the next one is still spoken in full.
        QtSpeechSynthesizer speech;
        const Audio alone = announce(speech, {opening}, 0.4);
        QVERIFY(!QTest::currentTestFailed());

        DebugCapture debug;
        const qint64 start = rawSize();
        speech.setTimeLimitScale(1e-6);
        runTask(speech.speak(sentence + sentence + sentence));
        speech.setTimeLimitScale(1.0);
        runTask(speech.speak(opening));
        const Audio both = measureFrom(start, speech);
        QVERIFY(!QTest::currentTestFailed());
        qInfo("stopped long text and the next announcement: %lld samples (the announcement "
              "alone %lld)",
              both.samples, alone.samples);
        QVERIFY(debug.contains(QStringLiteral("did not end within")));
        QVERIFY2(both.samples >= alone.samples * 9 / 10, "the next announcement was not heard");
        // Three result sentences in full are some twelve times the announcement.
        QVERIFY2(both.samples < alone.samples * 6, "the overdue text was not stopped");
    }

    void aServerThatStopsAnsweringHoldsUpNeitherTheEventLoopNorTheCallers() {
#ifndef Q_OS_LINUX
        QSKIP("pausing the speech server takes POSIX signals");
#else
        // Every call into the engine waits for the server's answer, without a time limit.
        // Stopping the server process keeps the engine waiting for as long as the test wants,
        // and letting it go on shows what becomes of the texts given meanwhile.
        QtSpeechSynthesizer speech;
        const Audio alone = announce(speech, {opening}, 0.4);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY2(alone.peak > 3000, "the sound is silent");
        const pid_t server = speechServerProcess();
        QVERIFY(server > 0);

        DebugCapture debug;
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(10);
        const auto givenUp = [&debug] {
            const QStringList& messages = debug.messages();
            return std::count_if(messages.begin(), messages.end(), [](const QString& message) {
                return message.contains(QStringLiteral("did not start within"));
            });
        };
        {
            ProcessPause pause(server);
            QVERIFY(pause.paused());
            QTRY_VERIFY_WITH_TIMEOUT(processStopped(server), 30000);

            // Both texts are taken at once although the engine gets stuck on the first; the
            // queue gives each up in turn (its limit is tiny, but an utterance that never
            // begins is also given a start margin), and the event loop goes on meanwhile.
            speech.setTimeLimitScale(1e-6);
            runTask(speech.speak(sentence));
            runTask(speech.speakLatest(opening));
            QTRY_VERIFY_WITH_TIMEOUT(givenUp() >= 2 && ticks >= 20, 60000);
            QVERIFY(!speech.isSpeaking());
            QVERIFY2(!pause.resumedByWatchdog(), "the thread under test waited for the server");
        }
        speech.setTimeLimitScale(1.0);

        // Once the server answers again, the next announcement is heard in full, and neither
        // of the given-up texts is spoken after all.
        const Audio after = announce(speech, {opening}, 0.4);
        QVERIFY(!QTest::currentTestFailed());
        qInfo("the announcement alone: %lld samples; after the pause: %lld samples", alone.samples,
              after.samples);
        QCOMPARE(givenUp(), 2);
        QVERIFY2(after.samples > alone.samples * 9 / 10, "the announcement was not heard in full");
        QVERIFY2(after.samples < alone.samples * 11 / 10, "a given-up text was spoken");
#endif
    }

    void aLanguageWithoutAVoiceFails() {
        QtSpeechSynthesizer speech;
        runTask(speech.setLanguage(QStringLiteral("zu-ZA")));
        try {
            runTask(speech.speak(opening));
            QFAIL("speak should have failed");
        } catch (const AppError& error) {
            QVERIFY2(error.description().contains(QStringLiteral("No speech voice for zu-ZA")),
                     qPrintable(error.description()));
        }
        QVERIFY(!speech.isSpeaking());
    }

private:
    qint64 rawSize() const {
        return QFileInfo(m_raw).size();
    }

    // Applies the announcement settings at the rate, speaks the texts without waiting between
    // them, and measures the sound they made.
    Audio announce(QtSpeechSynthesizer& speech, const QStringList& texts, double rate) {
        const qint64 start = rawSize();
        runTask(speech.setLanguage(QStringLiteral("en-US")));
        runTask(speech.setRate(rate));
        runTask(speech.setVolume(1.0));
        runTask(speech.setPitch(1.0));
        for (const QString& text : texts)
            runTask(speech.speak(text));
        return measureFrom(start, speech);
    }

    // Waits until the synthesiser has spoken everything, and measures the sound written to the
    // file since the offset.
    Audio measureFrom(qint64 start, const QtSpeechSynthesizer& speech) {
        Audio audio;
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!speech.isSpeaking(), 30000); }();
        if (QTest::currentTestFailed())
            return audio;
        // The server may still be writing the end of the sound.
        qint64 last = -1;
        int unchanged = 0;
        auto settled = [&] {
            const qint64 size = rawSize();
            unchanged = size == last ? unchanged + 1 : 0;
            last = size;
            return unchanged >= 3;
        };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000); }();

        QFile file(m_raw);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(start))
            return audio;
        const QByteArray bytes = file.readAll();
        audio.samples = bytes.size() / 2;
        for (qint64 i = 0; i + 1 < bytes.size(); i += 2) {
            qint16 sample;
            std::memcpy(&sample, bytes.constData() + i, sizeof sample);
            audio.peak = std::max(audio.peak, std::abs(static_cast<int>(sample)));
        }
        return audio;
    }

    QString m_raw;
};

QTEST_GUILESS_MAIN(TestSpeechSynthesizer)
#include "test_speech_synthesizer.moc"
