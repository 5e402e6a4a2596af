/*
 * Unit tests for the Qt speech synthesiser that need no speech engine: how its rate, pitch and
 * volume scales map onto Qt's, how bad settings are refused, which voice it picks for a locale,
 * how long it lets an utterance run, which synthesiser the facility makes, and how the recording
 * double behaves. Each private slot is a separate Qt Test case, and a slot ending in _data
 * supplies the named columns and rows that the slot of the same stem reads with QFETCH. The
 * cleanup slot clears the facilities after every case, so a factory installed in one case never
 * reaches the next.
 */
#include "core/async.h"
#include "core/errors.h"
#include "platform/facilities.h"
#include "platform/speech/qt_speech_synthesizer.h"
#include "support/recording_speech_synthesizer.h"
#include "support/run_task.h"

#include <QtTest>

#include <limits>

using VoiceInfo = QtSpeechSynthesizer::VoiceInfo;
// Registers the voice list as a metatype, which QTest::addColumn and QFETCH need in order to carry
// it as a column of test data.
Q_DECLARE_METATYPE(QList<VoiceInfo>)

namespace {

const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);

// Voices default to US English, so a row names a locale only when it differs.
VoiceInfo voice(const char* name, const QLocale& locale = usEnglish) {
    return {QString::fromUtf8(name), locale};
}

} // namespace

// The speech settings without any engine: our scales on Qt's, the choice of voice, the time
// limits of the queue, and the facility that makes synthesisers.
class TestSpeechSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { Facilities::clear(); }

    // The rows show each mapping: rate 0..1 onto -1..1 (0.4 gives -0.2, 0.6 gives 0.2), pitch 0..2
    // onto -1..1 (1.25 gives 0.25), and volume unchanged in 0..1; inputs outside these ranges are
    // clamped to the ends.
    void scalesMapOntoQt_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("qtRate");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<double>("qtPitch");
        QTest::addColumn<double>("volume");
        QTest::addColumn<double>("qtVolume");
        // The announcements' settings: a little slower than normal, normal pitch, full volume.
        QTest::newRow("announcement") << 0.4 << -0.2 << 1.0 << 0.0 << 1.0 << 1.0;
        QTest::newRow("normal") << 0.5 << 0.0 << 1.0 << 0.0 << 0.5 << 0.5;
        QTest::newRow("slowest, lowest, silent") << 0.0 << -1.0 << 0.0 << -1.0 << 0.0 << 0.0;
        QTest::newRow("fastest, highest") << 1.0 << 1.0 << 2.0 << 1.0 << 1.0 << 1.0;
        QTest::newRow("a little faster, higher") << 0.6 << 0.2 << 1.25 << 0.25 << 0.8 << 0.8;
        QTest::newRow("beyond the scales is clamped") << 1.7 << 1.0 << 3.0 << 1.0 << 2.0 << 1.0;
        QTest::newRow("below the scales is clamped") << -0.5 << -1.0 << -1.0 << -1.0 << -0.3 << 0.0;
    }
    void scalesMapOntoQt() {
        QFETCH(double, rate);
        QFETCH(double, qtRate);
        QFETCH(double, pitch);
        QFETCH(double, qtPitch);
        QFETCH(double, volume);
        QFETCH(double, qtVolume);
        // Qt's fuzzy comparison of doubles is relative, so a result of 0.0 could only match an
        // exact 0.0; shifting both sides by 2 keeps them well away from zero.
        QCOMPARE(QtSpeechSynthesizer::qtRate(rate) + 2.0, qtRate + 2.0); // no fuzzy compare at 0
        QCOMPARE(QtSpeechSynthesizer::qtPitch(pitch) + 2.0, qtPitch + 2.0);
        QCOMPARE(QtSpeechSynthesizer::qtVolume(volume) + 2.0, qtVolume + 2.0);
    }

    // Each bad value must throw AppError out of the task: NaN, either infinity, an empty language,
    // and a tag that names no locale.
    void settingsThatAreNotNumbersOrLanguagesFail() {
        QtSpeechSynthesizer speech;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(speech.setRate(nan)));
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(speech.setPitch(inf)));
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(speech.setVolume(-inf)));
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(speech.setLanguage(QString())));
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(speech.setLanguage(QStringLiteral("no such"))));
        // Good settings need no engine at all: they are kept for the next text.
        runTask(speech.setLanguage(QStringLiteral("en-US")));
        runTask(speech.setRate(0.4));
        runTask(speech.setVolume(1.0));
        runTask(speech.setPitch(1.0));
        // Storing settings must not start any speech.
        QVERIFY(!speech.isSpeaking());
    }

    void voiceChoice_data() {
        QTest::addColumn<QList<VoiceInfo>>("voices");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("chosen");
        // Several voices here are US English and come before the plain one, yet en-US must pick
        // "English (America)". So the choice is not simply the first voice whose locale matches.
        const QList<VoiceInfo> espeak{
            voice("English (Caribbean)"),
            voice("English (Caribbean)+Adam"),
            voice("English (America)+Max"),
            voice("English (America, New York City)"),
            voice("English (America)"),
            voice("English (Great Britain)", QLocale(QLocale::English, QLocale::UnitedKingdom)),
        };
        QTest::newRow("espeak-ng en-US") << espeak << "en-US"
                                         << "English (America)";
        QTest::newRow("espeak-ng en-GB") << espeak << "en-GB"
                                         << "English (Great Britain)";
        // With two US voices, the row expects the first of them in list order, Zira.
        QTest::newRow("Windows en-US")
            << QList<VoiceInfo>{voice("Microsoft George - English (United Kingdom)",
                                      QLocale(QLocale::English, QLocale::UnitedKingdom)),
                                voice("Microsoft Zira - English (United States)"),
                                voice("Microsoft David - English (United States)")}
            << "en-US"
            << "Microsoft Zira - English (United States)";
        // No voice has the territory, so the row expects a voice of the same language from another
        // territory, not the German one.
        QTest::newRow("no voice of the territory: another of the language")
            << QList<VoiceInfo>{voice("Deutsch", QLocale(QLocale::German, QLocale::Germany)),
                                voice("English (Scotland)",
                                      QLocale(QLocale::English, QLocale::UnitedKingdom))}
            << "en-US"
            << "English (Scotland)";
        // An empty expected name stands for chooseVoice returning no index.
        QTest::newRow("no voice of the language")
            << QList<VoiceInfo>{voice("Deutsch", QLocale(QLocale::German, QLocale::Germany))}
            << "en-US"
            << "";
        QTest::newRow("no voices at all") << QList<VoiceInfo>{} << "en-US"
                                          << "";
    }
    void voiceChoice() {
        QFETCH(QList<VoiceInfo>, voices);
        QFETCH(QString, wanted);
        QFETCH(QString, chosen);
        const auto index = QtSpeechSynthesizer::chooseVoice(voices, QLocale(wanted));
        // chooseVoice returns an optional index into the list, so "no choice" is compared as an
        // empty name.
        QCOMPARE(index ? voices.at(*index).name : QString(), chosen);
    }

    void timeLimitsLeaveRoomForEveryAnnouncement() {
        using std::chrono::milliseconds;
        const QString longest = QStringLiteral(
            "Prawn Species white prawn, Number of Prawn Detected 1234567, Number of Good Prawn "
            "1234560, Number of Bad Prawn 7 ");
        const QString shortest = QStringLiteral("Opening Sardine model...");
        const milliseconds longLimit = QtSpeechSynthesizer::timeLimit(longest, 0.4);
        // Read out, this is about forty words (the numbers alone are twenty); at a slow two
        // words a second that is 20 s, which the limit must leave well behind.
        QVERIFY2(longLimit >= milliseconds(30000), qPrintable(QString::number(longLimit.count())));
        // A shorter text must get a shorter limit at the same rate.
        QVERIFY(QtSpeechSynthesizer::timeLimit(shortest, 0.4) < longLimit);
        // A slower rate needs longer.
        QVERIFY(QtSpeechSynthesizer::timeLimit(longest, 0.1) > longLimit);
        QVERIFY(QtSpeechSynthesizer::timeLimit(longest, 0.9) < longLimit);
    }

    void theFacilityMakesTheInstalledKindOfSynthesizer() {
        // Without a factory: the desktop synthesiser, made without touching any engine.
        auto made = Facilities::makeSpeechSynthesizer();
        // With no factory installed, the default must be a QtSpeechSynthesizer, and a new one must
        // not be speaking.
        QVERIFY(dynamic_cast<QtSpeechSynthesizer*>(made.get()));
        QVERIFY(!static_cast<QtSpeechSynthesizer*>(made.get())->isSpeaking());

        RecordingSpeechSynthesizer* recording = nullptr;
        // The lambda saves the pointer it creates, so the comparison below proves the facility
        // returns the factory's own object.
        Facilities::setSpeechSynthesizerFactory([&] {
            auto synthesizer = std::make_unique<RecordingSpeechSynthesizer>();
            recording = synthesizer.get();
            return synthesizer;
        });
        made = Facilities::makeSpeechSynthesizer();
        QCOMPARE(made.get(), recording);

        // Clearing the facilities removes the factory, and the default kind comes back.
        Facilities::clear();
        QVERIFY(dynamic_cast<QtSpeechSynthesizer*>(Facilities::makeSpeechSynthesizer().get()));
    }

    void theRecordingSynthesizerRecordsFailsAndHolds() {
        RecordingSpeechSynthesizer speech;
        QStringList events;
        auto announce = [&](QString text) -> QCoro::Task<> {
            co_await speech.setLanguage(QStringLiteral("en-US"));
            co_await speech.setRate(0.4);
            co_await speech.setVolume(1.0);
            co_await speech.setPitch(1.0);
            co_await speech.speak(text);
            events.append(QStringLiteral("done ") + text);
        };

        // While speaks are held, each speak call is recorded but does not finish until released.
        // The two spawned announcements therefore both reach speak and wait there.
        speech.holdSpeaks(true);
        spawn(announce(QStringLiteral("A")));
        spawn(announce(QStringLiteral("B")));
        QCOMPARE(speech.heldSpeaks(), std::size_t(2));
        QVERIFY(events.isEmpty());
        // Both announcements are recorded in full before either speak returns. Values are written
        // in their shortest form, as in "volume 1".
        QCOMPARE(speech.calls(),
                 (QStringList{"language en-US", "rate 0.4", "volume 1", "pitch 1", "speak A",
                              "language en-US", "rate 0.4", "volume 1", "pitch 1", "speak B"}));
        // Speaks are released in the order they were held. Each release lets one announcement run
        // on to its "done" entry.
        QVERIFY(speech.releaseNextSpeak());
        QCOMPARE(events, QStringList{"done A"});
        speech.releaseAllSpeaks();
        QCOMPARE(events, (QStringList{"done A", "done B"}));
        // Once none are held, releaseNextSpeak returns false.
        QVERIFY(!speech.releaseNextSpeak());

        speech.holdSpeaks(false);
        speech.clearCalls();
        // The failure is armed for the next rate call. The announcement throws there and makes no
        // further calls, so the record ends at "rate 0.4".
        speech.failNext(QStringLiteral("rate"), QStringLiteral("rate refused"));
        QVERIFY_THROWS_EXCEPTION(AppError, runTask(announce(QStringLiteral("C"))));
        QCOMPARE(speech.calls(), (QStringList{"language en-US", "rate 0.4"}));
        speech.failNextSpeak(QStringLiteral("no voice"));
        try {
            runTask(speech.speak(QStringLiteral("D")));
            QFAIL("speak should have failed");
        } catch (const AppError& error) {
            // The error carries the text given to failNextSpeak as its description.
            QCOMPARE(error.description(), QStringLiteral("no voice"));
        }
        runTask(speech.speak(QStringLiteral("E"))); // only the next one fails
        QCOMPARE(speech.calls().last(), QStringLiteral("speak E"));
    }
};

// Builds a main function with a core application and no GUI, then runs every slot of the class.
QTEST_GUILESS_MAIN(TestSpeechSettings)
#include "test_speech_settings.moc"
