#include "core/debug_output.h"
#include "core/errors.h"
#include "platform/speech/utterance_queue.h"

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

    void aTimeLimitCountsFromWhenTheEngineBegins() {
        // An utterance stopped before the engine had begun it could still report its beginning
        // and end afterwards, which would look like the next one's.
        DebugCapture debug;
        ScriptedEngine engine;
        UtteranceQueue queue([&] { ++engine.stops; });
        queue.enqueue(engine.say(QStringLiteral("slow to begin")), 20ms);
        queue.enqueue(engine.say(QStringLiteral("next")), 10s);
        QTest::qWait(200);
        QCOMPARE(engine.started, QStringList{QStringLiteral("slow to begin")});
        QCOMPARE(engine.stops, 0);

        queue.engineStartedSpeaking(); // ... and never ready
        QTRY_COMPARE_WITH_TIMEOUT(
            engine.started, (QStringList{QStringLiteral("slow to begin"), QStringLiteral("next")}),
            10000);
        QCOMPARE(engine.stops, 1);
        QCOMPARE(debug.messages().size(), 1);
        QVERIFY(debug.messages().first().contains(QStringLiteral("did not end")));
    }

    void anEngineThatNeverBeginsIsStoppedAfterTheLimitAndTheMargin() {
        DebugCapture debug;
        ScriptedEngine engine;
        UtteranceQueue queue([&] { ++engine.stops; });
        queue.setStartMargin(20ms);
        queue.enqueue(engine.say(QStringLiteral("never begun")), 20ms);
        queue.enqueue(engine.say(QStringLiteral("next")), 10s);

        QTRY_COMPARE_WITH_TIMEOUT(
            engine.started, (QStringList{QStringLiteral("never begun"), QStringLiteral("next")}),
            10000);
        QCOMPARE(engine.stops, 1);
        QCOMPARE(debug.messages().size(), 1);
        QVERIFY(debug.messages().first().contains(QStringLiteral("did not start within 40 ms")));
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

    // Each text given is "~text" for a replaceable one, "text" for one that is kept; "|" lets
    // the engine speak everything so far. A text given while the queue is idle must start at
    // once; in the end the engine must have been handed exactly `heard`, in that order.
    void newerReplaceableTextsDropOlderOnesThatWait_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<int>("dropped");

        QStringList burst{QStringLiteral("~r0")};
        for (int i = 1; i <= 20; ++i)
            burst << QStringLiteral("~r%1").arg(i);
        QTest::newRow("a burst while one is spoken: that one and the newest")
            << burst << QStringList{"r0", "r20"} << 19;

        QStringList mixed{QStringLiteral("~r0")};
        QStringList mixedHeard{QStringLiteral("r0")};
        for (int i = 1; i <= 20; ++i) {
            mixed << QStringLiteral("~r%1").arg(i);
            if (i % 3 == 0) {
                mixed << QStringLiteral("k%1").arg(i);
                mixedHeard << QStringLiteral("k%1").arg(i);
            }
        }
        mixedHeard << QStringLiteral("r20");
        QTest::newRow("kept texts in a burst all stay, in order") << mixed << mixedHeard << 19;

        QTest::newRow("a kept text being spoken")
            << QStringList{"k0", "~r1", "k2", "~r3"} << QStringList{"k0", "k2", "r3"} << 1;
        QTest::newRow("kept texts are never dropped by each other")
            << QStringList{"k0", "k1", "k2", "~r3", "k4"}
            << QStringList{"k0", "k1", "k2", "r3", "k4"} << 0;
        QTest::newRow("the one being spoken finishes")
            << QStringList{"~r0", "~r1"} << QStringList{"r0", "r1"} << 0;
        QTest::newRow("idle: a replaceable text starts at once")
            << QStringList{"~r0"} << QStringList{"r0"} << 0;
        QTest::newRow("idle again after a burst")
            << QStringList{"~r0", "~r1", "~r2", "|", "~r3", "~r4", "~r5", "|", "~r6"}
            << QStringList{"r0", "r2", "r3", "r5", "r6"} << 2;
    }
    void newerReplaceableTextsDropOlderOnesThatWait() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, heard);
        QFETCH(int, dropped);
        DebugCapture debug;
        ScriptedEngine engine;
        UtteranceQueue queue([&] { ++engine.stops; });
        const auto playOut = [&] {
            for (int turns = 0; !queue.isIdle() && turns < 100; ++turns) {
                queue.engineStartedSpeaking();
                queue.engineReady();
            }
        };

        for (const QString& entry : given) {
            if (entry == u'|') {
                playOut();
                QVERIFY(queue.isIdle());
                continue;
            }
            const bool replaceable = entry.startsWith(u'~');
            const QString text = replaceable ? entry.mid(1) : entry;
            const bool idle = queue.isIdle();
            queue.enqueue(engine.say(text), 10s,
                          replaceable ? UtteranceQueue::Kind::Replaceable
                                      : UtteranceQueue::Kind::Kept);
            if (idle)
                QCOMPARE(engine.started.last(), text);
        }
        playOut();
        QVERIFY(queue.isIdle());
        QCOMPARE(engine.started, heard);
        QCOMPARE(engine.stops, 0);
        QCOMPARE(debug.messages(),
                 QStringList(dropped, QStringLiteral("Speech: dropped an announcement that a "
                                                     "newer result replaced")));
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
