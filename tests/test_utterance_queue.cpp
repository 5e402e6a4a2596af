#include "core/debug_output.h"
#include "core/errors.h"
#include "platform/utterance_queue.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// An engine that speaks nothing: it records what it was given, and the test plays its part
// by reporting "speaking", "ready" or a failure to the queue.
struct ScriptedEngine {
    QStringList started;
    int stops = 0;
    QStringList failOnStart;

    UtteranceQueue::Start say(const QString& text) {
        return [this, text] {
            if (failOnStart.removeOne(text))
                throw AppError(QStringLiteral("cannot say ") + text);
            started.append(text);
        };
    }
};

} // namespace

class TestUtteranceQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textsAreSpokenOneAfterAnotherInFull() {
        ScriptedEngine engine;
        UtteranceQueue queue([&] { ++engine.stops; });
        queue.enqueue(engine.say(QStringLiteral("first")), 10s);
        queue.enqueue(engine.say(QStringLiteral("second")), 10s);
        queue.enqueue(engine.say(QStringLiteral("third")), 10s);
        // Only the first reaches the engine: a second one would cut it off.
        QCOMPARE(engine.started, QStringList{QStringLiteral("first")});
        QCOMPARE(queue.waiting(), std::size_t(2));

        // A "ready" that arrives before the engine has begun the utterance belongs to an
        // earlier, stopped one and must not end this one.
        queue.engineReady();
        QCOMPARE(engine.started.size(), 1);

        queue.engineStartedSpeaking();
        QCOMPARE(engine.started.size(), 1);
        queue.engineReady();
        QCOMPARE(engine.started, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

        queue.engineStartedSpeaking();
        queue.engineReady();
        queue.engineStartedSpeaking();
        queue.engineReady();
        QCOMPARE(engine.started, (QStringList{QStringLiteral("first"), QStringLiteral("second"),
                                              QStringLiteral("third")}));
        QVERIFY(queue.isIdle());
        QCOMPARE(engine.stops, 0);

        // Idle again: the next text starts at once.
        queue.enqueue(engine.say(QStringLiteral("fourth")), 10s);
        QCOMPARE(engine.started.last(), QStringLiteral("fourth"));
    }

    void anEngineThatNeverEndsIsStoppedAfterTheTimeLimit() {
        DebugCapture debug;
        ScriptedEngine engine;
        UtteranceQueue queue([&] { ++engine.stops; });
        queue.enqueue(engine.say(QStringLiteral("stuck")), 20ms);
        queue.enqueue(engine.say(QStringLiteral("next")), 10s);
        queue.engineStartedSpeaking(); // ... and never ready again

        QTRY_COMPARE_WITH_TIMEOUT(
            engine.started, (QStringList{QStringLiteral("stuck"), QStringLiteral("next")}), 10000);
        QCOMPARE(engine.stops, 1);
        QCOMPARE(debug.messages().size(), 1);
        QVERIFY(debug.messages().first().contains(QStringLiteral("did not end")));

        // The stopped utterance's own "ready" does not end the next one.
        queue.engineReady();
        QVERIFY(!queue.isIdle());
        queue.engineStartedSpeaking();
        queue.engineReady();
        QVERIFY(queue.isIdle());
        QCOMPARE(engine.stops, 1);
    }

    void aTimeLimitOnlyCountsForItsOwnUtterance() {
        DebugCapture debug;
        ScriptedEngine engine;
        UtteranceQueue queue([&] { ++engine.stops; });
        queue.enqueue(engine.say(QStringLiteral("quick")), 30ms);
        queue.enqueue(engine.say(QStringLiteral("after")), 10s);
        queue.engineStartedSpeaking();
        queue.engineReady();
        QCOMPARE(engine.started.last(), QStringLiteral("after"));
        // Well past the first limit: the second utterance, with its own limit, goes on.
        QTest::qWait(200);
        QCOMPARE(engine.stops, 0);
        QVERIFY(!queue.isIdle());
        QVERIFY(debug.messages().isEmpty());
    }

    void aFailureToStartReachesTheCallerOnlyWhenItStartsAtOnce() {
        DebugCapture debug;
        ScriptedEngine engine;
        UtteranceQueue queue([&] { ++engine.stops; });
        engine.failOnStart = {QStringLiteral("bad now"), QStringLiteral("bad later")};

        QVERIFY_THROWS_EXCEPTION(AppError,
                                 queue.enqueue(engine.say(QStringLiteral("bad now")), 10s));
        QVERIFY(queue.isIdle());

        queue.enqueue(engine.say(QStringLiteral("good")), 10s);
        queue.enqueue(engine.say(QStringLiteral("bad later")), 10s);
        queue.enqueue(engine.say(QStringLiteral("last")), 10s);
        queue.engineStartedSpeaking();
        queue.engineReady();
        // The queued failure has no caller left: it becomes a debug line, and the queue goes on.
        QCOMPARE(engine.started, (QStringList{QStringLiteral("good"), QStringLiteral("last")}));
        QCOMPARE(debug.messages(),
                 QStringList{QStringLiteral("Speech failed: cannot say bad later")});
    }

    void anEngineErrorEndsTheUtteranceAndTheNextOneStarts() {
        DebugCapture debug;
        ScriptedEngine engine;
        UtteranceQueue queue([&] { ++engine.stops; });
        queue.enqueue(engine.say(QStringLiteral("one")), 10s);
        queue.enqueue(engine.say(QStringLiteral("two")), 10s);
        queue.engineFailed(QStringLiteral("audio device lost"));
        QCOMPARE(engine.started.last(), QStringLiteral("two"));
        QCOMPARE(debug.messages(), QStringList{QStringLiteral("Speech failed: audio device lost")});

        // An error with nothing in progress has nobody to tell.
        queue.clear();
        queue.engineFailed(QStringLiteral("late"));
        QCOMPARE(debug.messages().size(), 1);
    }

    void anEngineThatReportsAtOnceDoesNotConfuseTheQueue() {
        // Some engines report from inside say(); the queue then moves on from within start().
        QStringList started;
        UtteranceQueue queue([] {});
        auto instant = [&](const QString& text) -> UtteranceQueue::Start {
            return [&, text] {
                started.append(text);
                queue.engineStartedSpeaking();
                queue.engineReady();
            };
        };
        queue.enqueue([&] { started.append(QStringLiteral("slow")); }, 10s);
        queue.enqueue(instant(QStringLiteral("a")), 20ms);
        queue.enqueue(instant(QStringLiteral("b")), 20ms);
        queue.engineStartedSpeaking();
        queue.engineReady();
        QCOMPARE(started,
                 (QStringList{QStringLiteral("slow"), QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(queue.isIdle());
        // No time limit is left running for an utterance that has ended.
        DebugCapture debug;
        QTest::qWait(100);
        QVERIFY(debug.messages().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUtteranceQueue)
#include "test_utterance_queue.moc"
