#include "core/debug_output.h"
#include "core/errors.h"
#include "platform/qt_speech_synthesizer.h"
#include "support/run_task.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cstdlib>
#include <cstring>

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
    qint64 rawSize() const { return QFileInfo(m_raw).size(); }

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
