#include "core/errors.h"
#include "platform/qt_speech_synthesizer.h"
#include "support/run_task.h"

#include <QtTest>

// The Qt synthesiser with no speech server at all (scripts/with-speech.sh --no-speech): the
// failure must reach the caller of speak, with a description, instead of a silent hang.
class TestSpeechUnavailable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariable("ZELBRIN_TEST_SPEECH") == QStringLiteral("none"),
                 "run this test through scripts/with-speech.sh --no-speech");
    }

    void speakFailsWithADescription() {
        QtSpeechSynthesizer speech;
        speech.prepare(); // leaves the failure to the first text
        // The settings need no engine; the failure belongs to the step that speaks.
        runTask(speech.setLanguage(QStringLiteral("en-US")));
        runTask(speech.setRate(0.4));
        runTask(speech.setVolume(1.0));
        runTask(speech.setPitch(1.0));
        // Twice: the second attempt tries a new engine and fails the same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                runTask(speech.speak(QStringLiteral("Opening Sardine model...")));
                QFAIL("speak should have failed");
            } catch (const AppError& error) {
                qInfo("%s", qPrintable(error.description()));
                QVERIFY2(error.description().startsWith(QStringLiteral("Speech is unavailable: ")),
                         qPrintable(error.description()));
                QVERIFY(error.description().size() > 24);
            }
            QVERIFY(!speech.isSpeaking());
        }
    }
};

QTEST_GUILESS_MAIN(TestSpeechUnavailable)
#include "test_speech_unavailable.moc"
