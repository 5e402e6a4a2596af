// The policy of the photos' road: order, the bound on work in flight, holding and sending again,
// incomplete files. The service here is a scripted stand-in, so that each step can be taken in
// turn; the real road runs against loopback servers in test_photo_watcher.
#include "controllers/photo_queue.h"
#include "core/debug_output.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

using Kind = AnalysisOutcome::Kind;

// One attempt waiting for the test to answer it; answering resumes it at once, inside the call.
class PendingAttempt {
public:
    // Keeps the path so that `answerPath` and `waitingFor` can find this attempt among those
    // waiting.
    explicit PendingAttempt(QString photo)
        : path(std::move(photo)) {}
    // The outcome and `answered` are set before resuming, so the resumed coroutine reads the given
    // outcome. Resuming here runs the queue's handling of the outcome inside this call, so a test
    // can check signals and counts on the very next line. `std::exchange` clears `waiter` first,
    // so a second answer cannot resume the same coroutine twice.
    void answer(const AnalysisOutcome& given) {
        outcome = given;
        answered = true;
        if (waiter)
            std::exchange(waiter, nullptr).resume();
    }
    // Holds a plain pointer: g++ 12 destroys some awaiter temporaries twice.
    struct Awaiter {
        // Not owning: the coroutine frame's `shared_ptr` keeps the `PendingAttempt` alive across
        // the suspension.
        PendingAttempt* pending;
        // An attempt answered before it is awaited does not suspend at all.
        bool await_ready() const noexcept { return pending->answered; }
        // Returns void, so the coroutine always suspends here once it is not ready; the handle is
        // what `answer` resumes.
        void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
        void await_resume() const noexcept {}
    };
    QString path;
    AnalysisOutcome outcome;
    // Read by `await_ready`; set only by `answer`.
    bool answered = false;
    std::coroutine_handle<> waiter;
};

// Records every attempt, in the order started, and holds each until the test answers it.
class ScriptedService {
public:
    // Each call of the returned function starts one attempt: it records the path, queues a
    // `PendingAttempt` and suspends until the test answers it. After resuming, it reads only
    // `pending`, which lives in the coroutine frame. The queue in each test is declared after the
    // service, so it is destroyed first.
    PhotoQueue::Attempt attempt() {
        return [this](QString path) -> QCoro::Task<AnalysisOutcome> {
            // Shared between this frame and `waiting`, so the helpers can pop an attempt from
            // `waiting` and it still lives until `co_return` reads its outcome.
            auto pending = std::make_shared<PendingAttempt>(path);
            started << path;
            waiting.push_back(pending);
            // The most attempts ever waiting at once; the burst test expects this to equal the
            // bound on work in flight, 4.
            peak = std::max(peak, static_cast<int>(waiting.size()));
            co_await PendingAttempt::Awaiter{pending.get()};
            co_return pending->outcome;
        };
    }

    // Answers the oldest attempt still waiting.
    void answerNext(Kind kind, int status = 0) {
        // A failed `QVERIFY` returns only from this helper; the calling test goes on until its own
        // next check fails.
        QVERIFY(!waiting.empty());
        // The pointer is copied and popped before answering because `answer` resumes the queue,
        // which may start new attempts and push them onto `waiting`. Popping first keeps the deque
        // stable and puts those new attempts at the back.
        const std::shared_ptr<PendingAttempt> pending = waiting.front();
        waiting.pop_front();
        AnalysisOutcome outcome;
        outcome.kind = kind;
        outcome.statusCode = status;
        pending->answer(outcome);
    }
    // Answers the attempt at `index` among those waiting (0 is the oldest).
    void answerAt(std::size_t index, Kind kind, int status = 0) {
        QVERIFY(index < waiting.size());
        const std::shared_ptr<PendingAttempt> pending = waiting[index];
        // The attempt is removed before answering for the same reason as in `answerNext`. Indices
        // of later attempts shift down by one.
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(index));
        AnalysisOutcome outcome;
        outcome.kind = kind;
        outcome.statusCode = status;
        pending->answer(outcome);
    }
    // Answers attempts that were started by the queue in reaction to earlier answers too, until
    // none wait. With 3 photos failing at once, no new attempt starts while the queue is held, so
    // the loop ends after the 3.
    void answerAll(Kind kind, int status = 0) {
        while (!waiting.empty())
            answerNext(kind, status);
    }
    // Answers the attempt waiting for `path`.
    void answerPath(const QString& path, Kind kind, int status = 0) {
        // Takes the first attempt for `path`. A photo is never in flight twice, so there is at
        // most one.
        const auto found =
            std::find_if(waiting.begin(), waiting.end(),
                         [&path](const auto& pending) { return pending->path == path; });
        QVERIFY2(found != waiting.end(), qPrintable(path));
        // The iterator distance is the index; `answerAt` does the removal and the answering.
        answerAt(static_cast<std::size_t>(found - waiting.begin()), kind, status);
    }
    // Attempts for `path` waiting at once; a photo is never in flight twice.
    int waitingFor(const QString& path) const {
        // The tests poll this with `QTRY_COMPARE` until a retry of a path has started; 1 is the
        // only count expected.
        return static_cast<int>(
            std::count_if(waiting.begin(), waiting.end(),
                          [&path](const auto& pending) { return pending->path == path; }));
    }

    // Every start in order, repeats of the same path included, so `count(path)` gives the number
    // of tries.
    QStringList started;
    // Oldest first; `answerNext` takes from the front.
    std::deque<std::shared_ptr<PendingAttempt>> waiting;
    int peak = 0;
};

// What the completeness check says of each path; complete unless told otherwise.
class ScriptedFiles {
public:
    // Each call counts a look at `path`, so a test can tell which files were checked and when.
    // `QHash::value` with a default makes every path not in `state` complete.
    PhotoQueue::Check check() {
        return [this](const QString& path) {
            // `checks.size()` counts distinct paths looked at, not calls.
            ++checks[path];
            return state.value(path, PhotoCompleteness::Complete);
        };
    }
    QHash<QString, PhotoCompleteness> state;
    QHash<QString, int> checks;
};

// Short pauses, so that retries and the give-up of incomplete photos happen within a `QTRY_*` wait
// or a 100 ms `qWait`. For example, the longest backoff of 80 ms is under 100 ms. Fields not set
// here keep the queue's defaults; the burst test relies on those allowing 4 in flight.
PhotoQueue::Limits quickLimits() {
    PhotoQueue::Limits limits;
    limits.firstBackoff = std::chrono::milliseconds(20);
    limits.longestBackoff = std::chrono::milliseconds(80);
    limits.incompleteLimit = std::chrono::milliseconds(150);
    return limits;
}

// `photoFinished` is emitted for attempts that will go again as well. Only outcomes with
// `willRetry` false end a photo, so the rest are skipped. Order is that of emission.
QList<PhotoOutcome> finalOutcomes(const QSignalSpy& spy) {
    QList<PhotoOutcome> outcomes;
    for (const QList<QVariant>& args : spy) {
        // The signal's first argument. It can be read back only because `initTestCase` registered
        // the type.
        const auto outcome = args.at(0).value<PhotoOutcome>();
        if (!outcome.willRetry)
            outcomes << outcome;
    }
    return outcomes;
}

// The first final outcome for `path`, or `nullopt` while it has none yet. The give-up loop uses
// that as its stop condition. For two arrivals of one path, the older's outcome comes first.
std::optional<PhotoOutcome> finalOutcomeOf(const QSignalSpy& spy, const QString& path) {
    for (const PhotoOutcome& outcome : finalOutcomes(spy)) {
        if (outcome.path == path)
            return outcome;
    }
    return std::nullopt;
}

// The paths of final outcomes in the order they were reported. The burst test compares this with
// the order of arrival.
QStringList finalPaths(const QSignalSpy& spy) {
    QStringList paths;
    for (const QList<QVariant>& args : spy) {
        const auto outcome = args.at(0).value<PhotoOutcome>();
        if (!outcome.willRetry)
            paths << outcome.path;
    }
    return paths;
}

} // namespace

class TestPhotoQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // `QSignalSpy` stores signal arguments in `QVariant`s; a custom argument type must be
    // registered with the meta-type system before a spy can record it.
    void initTestCase() { qRegisterMetaType<PhotoOutcome>(); }

    // Adds 1000 photos at once and answers them oldest first. Each answer frees a slot and starts
    // the next photo inside the same call.
    void burstIsBoundedAndSentOnceInOrder() {
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue queue(service.attempt(), quickLimits(), files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        QStringList arrived;
        for (int i = 0; i < 1000; ++i) {
            arrived << QStringLiteral("/w/p%1.jpg").arg(i);
            queue.add(arrived.last());
        }
        // `pendingCount` counts the photos in flight as well as those not yet started: 1000 here,
        // with 4 of them in flight.
        QCOMPARE(queue.inFlightCount(), 4);
        QCOMPARE(queue.pendingCount(), 1000);
        // Files are looked at only when their turn comes.
        QCOMPARE(files.checks.size(), 4);
        while (!service.waiting.empty())
            service.answerNext(Kind::Analysed, 200);
        QCOMPARE(service.peak, 4);
        // Starting order and final order both equal arrival order, because answers come oldest
        // first and each freed slot takes the next arrival.
        QCOMPARE(service.started, arrived);
        QCOMPARE(finalPaths(finished), arrived);
        QCOMPARE(queue.pendingCount(), 0);
    }

    void samePathWhileOnItsWayIsNotSentTwice() {
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue queue(service.attempt(), quickLimits(), files.check());
        queue.add(QStringLiteral("/w/a.jpg"));
        // The second report arrives while the first attempt is in flight, so it is merged into
        // that photo rather than started beside it.
        queue.add(QStringLiteral("/w/a.jpg"));
        QCOMPARE(service.started.size(), 1);
        service.answerNext(Kind::Analysed, 200);
        // Written to after it was analysed: not sent again.
        queue.changed(QStringLiteral("/w/a.jpg"));
        QCOMPARE(service.started.size(), 1);
        // A new arrival of the same path (deleted and saved again) is a new photo.
        queue.add(QStringLiteral("/w/a.jpg"));
        QCOMPARE(service.started.size(), 2);
    }

    // Kinds go in as `int`, the type of the column. The test turns them back into `Kind` with
    // `Kind(kind)`.
    void transientFailuresAreHeldAndSentAgainInOrder_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("unreachable") << int(Kind::Unreachable) << 0;
        QTest::newRow("stalled") << int(Kind::TimedOut) << 0;
        QTest::newRow("connection broken") << int(Kind::ConnectionBroken) << 0;
        QTest::newRow("503") << int(Kind::ServiceBusy) << 503;
        QTest::newRow("429") << int(Kind::ServiceBusy) << 429;
    }
    void transientFailuresAreHeldAndSentAgainInOrder() {
        QFETCH(int, kind);
        QFETCH(int, status);
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue queue(service.attempt(), quickLimits(), files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        QSignalSpy troubleStarted(&queue, &PhotoQueue::troubleStarted);
        QSignalSpy troubleEnded(&queue, &PhotoQueue::troubleEnded);
        const QStringList photos = {QStringLiteral("/w/1.jpg"), QStringLiteral("/w/2.jpg"),
                                    QStringLiteral("/w/3.jpg")};
        for (const QString& photo : photos)
            queue.add(photo);
        // All three fail together, but trouble starts only once, and no photo is given up.
        service.answerAll(Kind(kind), status);
        QCOMPARE(troubleStarted.size(), 1);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::ServiceTrouble);
        QCOMPARE(queue.pendingCount(), 3);
        QVERIFY(queue.nextTry().has_value());

        // After the pause one photo probes the service; it is still in trouble.
        QTRY_COMPARE(service.waiting.size(), std::size_t(1));
        QCOMPARE(service.waiting.front()->path, photos[0]);
        service.answerNext(Kind(kind), status);
        // A failed probe keeps the trouble going without starting it again.
        QCOMPARE(troubleStarted.size(), 1);

        // The next probe, the photo tried least recently, gets through: the rest follow at
        // once, in order.
        QTRY_COMPARE(service.waiting.size(), std::size_t(1));
        QCOMPARE(service.waiting.front()->path, photos[1]);
        service.answerNext(Kind::Analysed, 200);
        QCOMPARE(troubleEnded.size(), 1);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::None);
        // Once the probe succeeds, the two others start together inside that answer, in arrival
        // order, because the default bound leaves room for both.
        QCOMPARE(service.waiting.size(), std::size_t(2));
        service.answerAll(Kind::Analysed, 200);

        // The probe finishes first, then the rest in arrival order: 2, 1, 3.
        const QStringList analysed = {photos[1], photos[0], photos[2]};
        QCOMPARE(finalPaths(finished), analysed);
        // The first three starts were the failed burst and the next one was the failed probe, so
        // only the last three starts reflect the recovery.
        QCOMPARE(service.started.mid(service.started.size() - 3), analysed);
        QCOMPARE(queue.pendingCount(), 0);
    }

    // The service drops in the middle of a burst: answers to requests sent before it dropped
    // neither end the trouble nor start it again, so the operator hears it once.
    void answersToEarlierRequestsDoNotFlipTheState() {
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue queue(service.attempt(), quickLimits(), files.check());
        QSignalSpy troubleStarted(&queue, &PhotoQueue::troubleStarted);
        QSignalSpy troubleEnded(&queue, &PhotoQueue::troubleEnded);
        // 8 photos, of which the first 4 (0 to 3) are in flight.
        for (int i = 0; i < 8; ++i)
            queue.add(QStringLiteral("/w/%1.jpg").arg(i));
        QCOMPARE(service.waiting.size(), std::size_t(4));
        // Photo 0's failure starts the trouble. Photos 1 and 2 were sent before it, so answers to
        // them change nothing.
        service.answerNext(Kind::Unreachable);
        service.answerNext(Kind::Analysed, 200); // sent before the drop
        service.answerNext(Kind::ConnectionBroken);
        QCOMPARE(troubleStarted.size(), 1);
        QCOMPARE(troubleEnded.size(), 0);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::ServiceTrouble);
        // The probe after the pause joins the one request still out from before.
        QTRY_COMPARE(service.waiting.size(), std::size_t(2));
        // The probe's success ends the trouble, and the photos still waiting start to fill the
        // free slots.
        service.answerAt(1, Kind::Analysed, 200);
        QCOMPARE(troubleEnded.size(), 1);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::None);
        // That old request fails late: it goes again, and the service is not in trouble.
        service.answerAt(0, Kind::Unreachable);
        QCOMPARE(troubleStarted.size(), 1);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::None);
        // A failure of a request sent after the recovery is a new outage.
        service.answerNext(Kind::Unreachable);
        QCOMPARE(troubleStarted.size(), 2);
    }

    void retryAfterSetsThePause() {
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue queue(service.attempt(), quickLimits(), files.check());
        queue.add(QStringLiteral("/w/1.jpg"));
        // Answered by hand because the helpers cannot set `retryAfter`.
        AnalysisOutcome busy;
        busy.kind = Kind::ServiceBusy;
        busy.statusCode = 503;
        busy.retryAfter = std::chrono::seconds(120);
        // Taken before the answer, so the pause measured from here can only be longer than the
        // real one. 119000 leaves one second of slack under the 120 seconds asked for.
        const QDateTime before = QDateTime::currentDateTime();
        const auto pending = service.waiting.front();
        service.waiting.pop_front();
        pending->answer(busy);
        QVERIFY(queue.nextTry().has_value());
        QVERIFY(before.msecsTo(*queue.nextTry()) >= 119000);
    }

    void lastingFailuresAreNotSentAgain_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("415 refused") << int(Kind::Refused) << 415;
        QTest::newRow("413 refused") << int(Kind::Refused) << 413;
        QTest::newRow("501 failed") << int(Kind::ServiceFailed) << 501;
        QTest::newRow("bad reply") << int(Kind::BadReply) << 200;
        QTest::newRow("file gone") << int(Kind::FileUnreadable) << 0;
        // A 403 that reports nothing detected is final and is not treated as a refusal to retry.
        QTest::newRow("nothing detected") << int(Kind::NothingDetected) << 403;
    }
    void lastingFailuresAreNotSentAgain() {
        QFETCH(int, kind);
        QFETCH(int, status);
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue queue(service.attempt(), quickLimits(), files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        queue.add(QStringLiteral("/w/1.jpg"));
        service.answerNext(Kind(kind), status);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!finished.first().at(0).value<PhotoOutcome>().willRetry);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::None);
        // 100 ms is longer than both the first backoff (20 ms) and the longest one (80 ms), so any
        // retry would already have started.
        QTest::qWait(100);
        QCOMPARE(service.started.size(), 1);
    }

    void signedOutHoldsEverythingUntilResumed() {
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue queue(service.attempt(), quickLimits(), files.check());
        QSignalSpy signedOut(&queue, &PhotoQueue::signedOut);
        queue.add(QStringLiteral("/w/1.jpg"));
        queue.add(QStringLiteral("/w/2.jpg"));
        // Both photos get 401, yet `signedOut` is emitted once.
        service.answerAll(Kind::SignedOut, 401);
        QCOMPARE(signedOut.size(), 1);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::SignedOut);
        // A photo added while signed out is queued but not sent; `pendingCount` below counts it
        // with the two held ones.
        queue.add(QStringLiteral("/w/3.jpg"));
        QTest::qWait(100);
        QCOMPARE(service.started.size(), 2);
        QCOMPARE(queue.pendingCount(), 3);

        // All three held photos start at once, in arrival order, because the default bound allows
        // 4 in flight.
        queue.resume();
        QCOMPARE(service.waiting.size(), std::size_t(3));
        service.answerAll(Kind::Analysed, 200);
        QCOMPARE(queue.pendingCount(), 0);
        QCOMPARE(service.started.mid(2),
                 (QStringList{QStringLiteral("/w/1.jpg"), QStringLiteral("/w/2.jpg"),
                              QStringLiteral("/w/3.jpg")}));
    }

    void incompletePhotoWaitsForItsEnd() {
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue queue(service.attempt(), quickLimits(), files.check());
        const QString half = QStringLiteral("/w/half.jpg");
        files.state[half] = PhotoCompleteness::Incomplete;
        // The incomplete photo comes first, but the complete one after it starts without waiting
        // for it.
        queue.add(half);
        queue.add(QStringLiteral("/w/whole.jpg"));
        // The incomplete one holds nobody up.
        QCOMPARE(service.started, QStringList{QStringLiteral("/w/whole.jpg")});
        QCOMPARE(queue.incompleteCount(), 1);
        // A change report on a photo still incomplete re-checks it and does not send it.
        queue.changed(half);
        QCOMPARE(service.started.size(), 1);
        files.state[half] = PhotoCompleteness::Complete;
        // Once the check says complete, the change report sends it at once.
        queue.changed(half);
        QCOMPARE(service.started.last(), half);
    }

    void photoThatNeverCompletesIsGivenUp() {
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue queue(service.attempt(), quickLimits(), files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        const QString cut = QStringLiteral("/w/cut.jpg");
        files.state[cut] = PhotoCompleteness::Incomplete;
        // Captures the debug messages after this point, so the one message checked below is the
        // give-up.
        DebugCapture debug;
        queue.add(cut);
        // Waits past the 150 ms `incompleteLimit` of `quickLimits` for the give-up.
        QTRY_COMPARE(finished.size(), 1);
        const auto outcome = finished.first().at(0).value<PhotoOutcome>();
        QCOMPARE(outcome.outcome.kind, Kind::Incomplete);
        QVERIFY(!outcome.willRetry);
        QVERIFY(service.started.isEmpty());
        QCOMPARE(debug.messages(),
                 QStringList{QStringLiteral("Not sent, the photo never completed: ") + cut});

        // Written to after all: it has arrived at last.
        files.state[cut] = PhotoCompleteness::Complete;
        // A change after the give-up sends it, unlike a change after a final service answer.
        queue.changed(cut);
        QCOMPARE(service.started, QStringList{cut});
    }

    void photoChangedWhileSentGoesAgainOnceQuiet_data() {
        QTest::addColumn<bool>("reportedWhileInFlight");
        QTest::newRow("change reported after the failure") << false;
        QTest::newRow("change reported while in flight") << true;
    }
    void photoChangedWhileSentGoesAgainOnceQuiet() {
        QFETCH(bool, reportedWhileInFlight);
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue::Limits limits = quickLimits();
        // Long enough that only a report can send it again in this test.
        limits.incompleteLimit = std::chrono::minutes(5);
        PhotoQueue queue(service.attempt(), limits, files.check());
        const QString growing = QStringLiteral("/w/growing.jpg");
        queue.add(growing);
        if (reportedWhileInFlight)
            queue.changed(growing);
        service.answerNext(Kind::ChangedWhileSending);
        if (!reportedWhileInFlight) {
            // In this row no change has been reported yet, so the photo waits until one is.
            QCOMPARE(service.started.size(), 1);
            queue.changed(growing);
        }
        // Either way it goes exactly twice.
        QCOMPARE(service.started, (QStringList{growing, growing}));
        service.answerNext(Kind::Analysed, 200);
        QCOMPARE(queue.pendingCount(), 0);
    }

    void vanishedFileIsReportedWithoutSending() {
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue queue(service.attempt(), quickLimits(), files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        // The check reports the file unreadable, so the photo ends on its turn without an attempt.
        files.state[QStringLiteral("/w/gone.jpg")] = PhotoCompleteness::Unreadable;
        DebugCapture debug;
        queue.add(QStringLiteral("/w/gone.jpg"));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).value<PhotoOutcome>().outcome.kind, Kind::FileUnreadable);
        QVERIFY(service.started.isEmpty());
        QCOMPARE(debug.messages().size(), 1);
    }

    void droppingForgetsEverythingAndIgnoresLateAnswers() {
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue queue(service.attempt(), quickLimits(), files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        for (int i = 0; i < 6; ++i)
            queue.add(QStringLiteral("/w/%1.jpg").arg(i));
        DebugCapture debug;
        // Returns all 6, those in flight too, each with a debug message.
        const QStringList dropped = queue.dropAll();
        QCOMPARE(dropped.size(), 6);
        QCOMPARE(debug.messages().size(), 6);
        QVERIFY(debug.messages().first().startsWith(QStringLiteral("Not analysed, dropped")));
        // Answers to the 4 attempts still out after the drop produce no outcome and no trouble.
        service.answerAll(Kind::Unreachable);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::None);
        QTest::qWait(100);
        // No retry follows the late failures: the 4 starts are those made before the drop.
        QCOMPARE(service.started.size(), 4);
    }

    // One photo that the service fails on every time, and photos after it: they are analysed
    // at their pace, and it is given up after its tries, never sent again.
    void photoFailingAloneHoldsNobodyAndIsGivenUp_data() {
        // `giveUpAfterFailures` and `giveUpAfterMs` are the two limits. `tries` is how many sends
        // are expected before the give-up.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("giveUpAfterFailures");
        QTest::addColumn<int>("giveUpAfterMs");
        QTest::addColumn<int>("tries");
        const int tenMinutes = 600000;
        QTest::newRow("500, five failures")
            << int(Kind::ServiceBusy) << 500 << 5 << tenMinutes << 5;
        QTest::newRow("stalled, five failures") << int(Kind::TimedOut) << 0 << 5 << tenMinutes << 5;
        QTest::newRow("connection broken, three failures")
            << int(Kind::ConnectionBroken) << 0 << 3 << tenMinutes << 3;
        // 100 failures is out of reach here. With `giveUpAfter` at 0, the photo is given up at its
        // second failure, the first one made alone, so it is tried 2 times.
        QTest::newRow("500, failing alone for too long")
            << int(Kind::ServiceBusy) << 500 << 100 << 0 << 2;
    }
    void photoFailingAloneHoldsNobodyAndIsGivenUp() {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(int, giveUpAfterFailures);
        QFETCH(int, giveUpAfterMs);
        QFETCH(int, tries);
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue::Limits limits = quickLimits();
        // Two slots: `bad` and `b` start, while `c` and `d` wait.
        limits.maxInFlight = 2;
        limits.giveUpAfterFailures = giveUpAfterFailures;
        limits.giveUpAfter = std::chrono::milliseconds(giveUpAfterMs);
        PhotoQueue queue(service.attempt(), limits, files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        QSignalSpy troubleStarted(&queue, &PhotoQueue::troubleStarted);
        const QString bad = QStringLiteral("/w/bad.jpg");
        const QString b = QStringLiteral("/w/b.jpg");
        const QString c = QStringLiteral("/w/c.jpg");
        const QString d = QStringLiteral("/w/d.jpg");
        const QString e = QStringLiteral("/w/e.jpg");
        DebugCapture debug;
        for (const QString& photo : {bad, b, c, d})
            queue.add(photo);

        // Its first failure cannot be told from an outage: one pause for all.
        service.answerPath(bad, Kind(kind), status);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::ServiceTrouble);
        // `b` was sent before the trouble, so its success does not end it, and `c` stays unsent.
        service.answerPath(b, Kind::Analysed, 200);
        // The probe is a photo never tried; its answer ends the trouble and the others go.
        QTRY_COMPARE(service.started.size(), 3);
        QCOMPARE(service.started.last(), c);
        service.answerPath(c, Kind::Analysed, 200);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::None);
        // The probe's success releases the queue: `bad` and `d` fill the two slots, in that order.
        QCOMPARE(service.started, (QStringList{bad, b, c, bad, d}));

        // From now on it fails alone: it waits on its own and holds nobody.
        service.answerPath(bad, Kind(kind), status);
        service.answerPath(d, Kind::Analysed, 200);
        // `bad` failed alone, so a new photo starts at once.
        queue.add(e);
        QCOMPARE(service.started.last(), e);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::None);
        service.answerPath(e, Kind::Analysed, 200);
        // Each round waits for `bad`'s own retry and fails it, until a final outcome appears. 20
        // rounds is well above the most tries any row expects (5).
        for (int i = 0; i < 20 && !finalOutcomeOf(finished, bad); ++i) {
            QTRY_COMPARE(service.waitingFor(bad), 1);
            service.answerPath(bad, Kind(kind), status);
        }

        const std::optional<PhotoOutcome> givenUp = finalOutcomeOf(finished, bad);
        QVERIFY(givenUp);
        // The given-up outcome is reported as `ServiceFailed` with the status of the last failure,
        // whatever kind the failures had.
        QCOMPARE(givenUp->outcome.kind, Kind::ServiceFailed);
        QCOMPARE(givenUp->outcome.statusCode, status);
        QVERIFY2(givenUp->outcome.detail.contains(QStringLiteral("after %1 tries").arg(tries)),
                 qPrintable(givenUp->outcome.detail));
        // The first failure, made while the whole queue was held, counts toward the tries too. For
        // example, in the three-failure row the sends are the first one, the one after the
        // recovery and one retry.
        QCOMPARE(service.started.count(bad), tries);
        QCOMPARE(debug.messages().size(), 1);
        QVERIFY(debug.messages().first().contains(QStringLiteral("given up")));
        QVERIFY(debug.messages().first().endsWith(bad));
        for (const QString& photo : {b, c, d, e})
            QCOMPARE(finalOutcomeOf(finished, photo)->outcome.kind, Kind::Analysed);
        // `bad`'s later failures never started trouble again.
        QCOMPARE(troubleStarted.size(), 1);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::None);
        QCOMPARE(queue.pendingCount(), 0);
        // A change reported after the give-up does not send it again.
        queue.changed(bad);
        QCOMPARE(service.started.count(bad), tries);
    }

    // A photo that failed before fails again after the service answered another photo: that
    // says something about the photo only when the service's last word about other photos was
    // an answer, and never when no connection could be made.
    void failureAfterTheServiceAnsweredOthers_data() {
        // `otherAnswered` picks what the other photo's answer is. `alone` is whether `bad`'s
        // second failure is its own, rather than an outage.
        QTest::addColumn<bool>("otherAnswered");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("alone");
        QTest::newRow("500 after an answer") << true << int(Kind::ServiceBusy) << 500 << true;
        QTest::newRow("stalled after an answer") << true << int(Kind::TimedOut) << 0 << true;
        QTest::newRow("unreachable after an answer")
            << true << int(Kind::Unreachable) << 0 << false;
        QTest::newRow("500 after another photo failed")
            << false << int(Kind::ServiceBusy) << 500 << false;
    }
    void failureAfterTheServiceAnsweredOthers() {
        QFETCH(bool, otherAnswered);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(bool, alone);
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue::Limits limits = quickLimits();
        // Three slots, so the probe can join `bad` and `other` without waiting.
        limits.maxInFlight = 3;
        // With 2, a failure judged alone, `bad`'s second, gives it up.
        limits.giveUpAfterFailures = 2;
        PhotoQueue queue(service.attempt(), limits, files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        QSignalSpy troubleStarted(&queue, &PhotoQueue::troubleStarted);
        const QString bad = QStringLiteral("/w/bad.jpg");
        const QString other = QStringLiteral("/w/other.jpg");
        const QString probe = QStringLiteral("/w/probe.jpg");
        queue.add(bad);
        queue.add(other);
        // `bad`'s first failure starts the trouble.
        service.answerPath(bad, Kind::ServiceBusy, 500);
        queue.add(probe);
        // The probe added during the trouble is sent after the pause.
        QTRY_COMPARE(service.waitingFor(probe), 1);
        service.answerPath(probe, Kind::Analysed, 200);
        // The probe's success ends the trouble, and `bad` starts again.
        QCOMPARE(queue.holding(), PhotoQueue::Holding::None);
        // The other photo was sent before the trouble: its failure holds nobody.
        service.answerPath(other, otherAnswered ? Kind::Analysed : Kind::ServiceBusy,
                           otherAnswered ? 200 : 503);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::None);

        // `bad` fails again. In the first two rows the other photo's last word was an answer and
        // the kind is not `Unreachable`, so the failure is its own, and it is given up at 2.
        // Otherwise the failure starts a second trouble.
        service.answerPath(bad, Kind(kind), status);
        QCOMPARE(queue.holding(),
                 alone ? PhotoQueue::Holding::None : PhotoQueue::Holding::ServiceTrouble);
        QCOMPARE(troubleStarted.size(), alone ? 1 : 2);
        const std::optional<PhotoOutcome> outcome = finalOutcomeOf(finished, bad);
        QCOMPARE(outcome.has_value(), alone);
        if (alone)
            QCOMPARE(outcome->outcome.kind, Kind::ServiceFailed);
    }

    // While nothing is answered, probes take turns, each time the photo tried least recently
    // (one never tried first), and no photo is given up however often it fails.
    void outageGivesNoPhotoUp_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("unreachable") << int(Kind::Unreachable) << 0;
        QTest::newRow("stalled") << int(Kind::TimedOut) << 0;
        QTest::newRow("connection broken") << int(Kind::ConnectionBroken) << 0;
        QTest::newRow("503") << int(Kind::ServiceBusy) << 503;
    }
    void outageGivesNoPhotoUp() {
        QFETCH(int, kind);
        QFETCH(int, status);
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue::Limits limits = quickLimits();
        // The strictest limits: if any failure in the outage counted, a photo would be given up at
        // once.
        limits.giveUpAfterFailures = 2;
        limits.giveUpAfter = std::chrono::milliseconds(0);
        PhotoQueue queue(service.attempt(), limits, files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        const QStringList photos = {QStringLiteral("/w/1.jpg"), QStringLiteral("/w/2.jpg"),
                                    QStringLiteral("/w/3.jpg"), QStringLiteral("/w/4.jpg")};
        for (int i = 0; i < 3; ++i)
            queue.add(photos[i]);
        service.answerAll(Kind(kind), status);

        QStringList probes;
        // Nine probes, one at a time, each failed. The probes cycle 1, 2, 3; the photo added at
        // round 6 was never tried, so it goes first there, before the cycle resumes with 1 and 2.
        for (int round = 0; round < 9; ++round) {
            // Added while held, so it is not sent until it is chosen as a probe.
            if (round == 6)
                queue.add(photos[3]);
            QTRY_COMPARE(service.waiting.size(), std::size_t(1));
            probes << service.waiting.front()->path;
            service.answerNext(Kind(kind), status);
        }
        QCOMPARE(probes, (QStringList{photos[0], photos[1], photos[2], photos[0], photos[1],
                                      photos[2], photos[3], photos[0], photos[1]}));
        QVERIFY(finalOutcomes(finished).isEmpty());
        QCOMPARE(queue.pendingCount(), 4);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::ServiceTrouble);

        // It comes back: every photo is analysed.
        QTRY_COMPARE(service.waiting.size(), std::size_t(1));
        service.answerNext(Kind::Analysed, 200);
        service.answerAll(Kind::Analysed, 200);
        QCOMPARE(finalOutcomes(finished).size(), 4);
        for (const PhotoOutcome& outcome : finalOutcomes(finished))
            QCOMPARE(outcome.outcome.kind, Kind::Analysed);
    }

    // A photo that was failing alone when the service went away altogether is not given up
    // for the failures of the outage.
    void photoFailingAloneIsKeptThroughAnOutage() {
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue::Limits limits = quickLimits();
        // Two slots, so `bad` and the probe can be in flight together.
        limits.maxInFlight = 2;
        limits.giveUpAfterFailures = 3;
        PhotoQueue queue(service.attempt(), limits, files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        const QString bad = QStringLiteral("/w/bad.jpg");
        const QString good = QStringLiteral("/w/good.jpg");
        const QString other = QStringLiteral("/w/other.jpg");
        queue.add(bad);
        // This failure starts the trouble, and counts as one toward the limit of 3.
        service.answerPath(bad, Kind::ServiceBusy, 500);
        queue.add(good);
        // The probe's answer ends the trouble; the photo fails again, alone.
        QTRY_COMPARE(service.waitingFor(good), 1);
        service.answerPath(good, Kind::Analysed, 200);
        // The second failure comes after an answer to another photo, so it holds nobody, and `bad`
        // waits on its own.
        service.answerPath(bad, Kind::ServiceBusy, 500);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::None);

        // Now nothing is answered.
        queue.add(other);
        // `other` fails while no answer is coming, which starts an outage.
        service.answerPath(other, Kind::ServiceBusy, 503);
        QCOMPARE(queue.holding(), PhotoQueue::Holding::ServiceTrouble);
        // Eight failed probes: more failures than the limit of 3, none of which may count against
        // `bad`.
        for (int round = 0; round < 8; ++round) {
            QTRY_COMPARE(service.waiting.size(), std::size_t(1));
            service.answerNext(Kind::ServiceBusy, 503);
        }
        QVERIFY(!finalOutcomeOf(finished, bad));
        // More than 3 sends in all, yet no final outcome.
        QVERIFY(service.started.count(bad) > 3);

        // The first success ends the outage and the remaining photo starts; the second answer
        // finishes it.
        QTRY_COMPARE(service.waiting.size(), std::size_t(1));
        service.answerNext(Kind::Analysed, 200);
        QTRY_COMPARE(service.waiting.size(), std::size_t(1));
        service.answerNext(Kind::Analysed, 200);
        QCOMPARE(finalOutcomeOf(finished, bad)->outcome.kind, Kind::Analysed);
        QCOMPARE(finalOutcomeOf(finished, other)->outcome.kind, Kind::Analysed);
    }

    // A file deleted and made again under its name while its photo is in flight is a new
    // photo: it goes once the old attempt ends, never beside it. The old one ends as it ends,
    // or as replaced where it would go again.
    void fileMadeAgainWhileInFlight_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        // `oldEnds` is the kind the old arrival must end with.
        QTest::addColumn<int>("oldEnds");
        QTest::newRow("analysed") << int(Kind::Analysed) << 200 << int(Kind::Analysed);
        QTest::newRow("nothing detected")
            << int(Kind::NothingDetected) << 403 << int(Kind::NothingDetected);
        QTest::newRow("refused") << int(Kind::Refused) << 415 << int(Kind::Refused);
        // Where the old attempt would go again, it ends as `Replaced`, since the new file takes
        // its place.
        QTest::newRow("503") << int(Kind::ServiceBusy) << 503 << int(Kind::Replaced);
        QTest::newRow("unreachable") << int(Kind::Unreachable) << 0 << int(Kind::Replaced);
        QTest::newRow("changed while sending")
            << int(Kind::ChangedWhileSending) << 0 << int(Kind::Replaced);
        QTest::newRow("file gone") << int(Kind::FileUnreadable) << 0 << int(Kind::Replaced);
        QTest::newRow("401") << int(Kind::SignedOut) << 401 << int(Kind::Replaced);
    }
    void fileMadeAgainWhileInFlight() {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(int, oldEnds);
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue queue(service.attempt(), quickLimits(), files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        const QString photo = QStringLiteral("/w/a.jpg");
        // `add` returns the new arrival number, or 0 when the path is already known and the report
        // counts as a change.
        QCOMPARE(queue.add(photo), std::uint64_t(1));
        // Reported again while in flight: a change of the same file.
        QCOMPARE(queue.add(photo), std::uint64_t(0));
        // After a removal, the next `add` of the path is a new photo with the next number, 2.
        queue.removed(photo);
        QCOMPARE(queue.add(photo), std::uint64_t(2));
        QCOMPARE(queue.add(photo), std::uint64_t(0));
        // Both arrivals are pending, but only the old one is in flight. The new one waits rather
        // than going beside it.
        QCOMPARE(queue.pendingCount(), 2);
        QCOMPARE(queue.waitingCount(), 1);
        QCOMPARE(service.started.size(), 1);

        // Answering the old attempt releases the new one, which starts in the same call or after a
        // pause, depending on the row.
        service.answerPath(photo, Kind(kind), status);
        QCOMPARE(finished.size(), 1);
        const auto old = finished.first().at(0).value<PhotoOutcome>();
        QCOMPARE(old.arrival, std::uint64_t(1));
        QCOMPARE(old.outcome.kind, Kind(oldEnds));
        QVERIFY(!old.willRetry);
        // Reports of the new file are still changes of it.
        QCOMPARE(queue.add(photo), std::uint64_t(0));
        QCOMPARE(queue.pendingCount(), 1);
        // In the 401 row the queue is still held signed out, and only `resume` lets the new
        // arrival go.
        if (queue.holding() == PhotoQueue::Holding::SignedOut)
            queue.resume();

        // Waits here because in the 503 and unreachable rows the new arrival goes only after the
        // pause.
        QTRY_COMPARE(service.started.size(), 2);
        QCOMPARE(service.waitingFor(photo), 1);
        service.answerPath(photo, Kind::Analysed, 200);
        const auto fresh = finished.last().at(0).value<PhotoOutcome>();
        QCOMPARE(fresh.arrival, std::uint64_t(2));
        QCOMPARE(fresh.outcome.kind, Kind::Analysed);
        QCOMPARE(finished.size(), 2);
        QCOMPARE(queue.pendingCount(), 0);
    }

    // Photos resumed from the caller's record keep their numbers and their place among all.
    void resumedPhotosKeepTheirArrivalNumbers() {
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue::Limits limits = quickLimits();
        // One slot, so starts follow the queue's order one at a time.
        limits.maxInFlight = 1;
        PhotoQueue queue(service.attempt(), limits, files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        const QString a = QStringLiteral("/w/a.jpg");
        const QString c = QStringLiteral("/w/c.jpg");
        const QString x = QStringLiteral("/w/x.jpg");
        const QString y = QStringLiteral("/w/y.jpg");
        const QString z = QStringLiteral("/w/z.jpg");
        // Sets the next number to 5, but numbers already taken raise it: after 7 is added,
        // `add(x)` gets 8.
        queue.setNextArrival(5);
        // `c` takes the free slot at once, before `a` with its lower number arrives.
        queue.addWithArrival(c, 7);
        queue.addWithArrival(a, 3);
        QCOMPARE(queue.add(x), std::uint64_t(8));
        // Raising the next number to 20 takes effect; lowering it to 4 afterwards does not.
        queue.setNextArrival(20);
        queue.setNextArrival(4);
        QCOMPARE(queue.add(y), std::uint64_t(20));
        // A known path counts as a change; a number held by another photo is not shared.
        queue.addWithArrival(a, 30);
        QCOMPARE(queue.pendingCount(), 4);
        // 8 is held by `x`, so `z` gets the next free number, 21.
        queue.addWithArrival(z, 8);
        QCOMPARE(queue.pendingCount(), 5);

        while (!service.waiting.empty())
            service.answerNext(Kind::Analysed, 200);
        // Apart from `c`, which was already in flight, photos start in arrival-number order: 3, 8,
        // 20, 21.
        QCOMPARE(service.started, (QStringList{c, a, x, y, z}));
        QList<std::uint64_t> arrivals;
        for (const PhotoOutcome& outcome : finalOutcomes(finished))
            arrivals << outcome.arrival;
        QCOMPARE(arrivals, (QList<std::uint64_t>{7, 3, 8, 20, 21}));
    }

    // The watched folder is gone: its photos cannot be read, but they are not at fault. They
    // wait, and go when it is back.
    void lostFolderHoldsPhotosInsteadOfGivingThemUp_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("checked at its turn") << QStringLiteral("check");
        QTest::newRow("attempt found the file gone") << QStringLiteral("attempt");
        QTest::newRow("incomplete photo checked again") << QStringLiteral("incomplete");
        QTest::newRow("incomplete photo while held") << QStringLiteral("incomplete held");
        QTest::newRow("announced by the caller") << QStringLiteral("announced");
    }
    void lostFolderHoldsPhotosInsteadOfGivingThemUp() {
        QFETCH(QString, how);
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue::Limits limits = quickLimits();
        limits.maxInFlight = 1;
        // Incomplete photos' wait ends at the first chance, unless they are held.
        limits.incompleteLimit = std::chrono::milliseconds(0);
        PhotoQueue queue(service.attempt(), limits, files.check());
        bool available = true;
        // Whether the folder can be reached; the queue asks this when a photo cannot be read.
        queue.setSourceAvailable([&available] { return available; });
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        QSignalSpy folderLost(&queue, &PhotoQueue::folderLost);
        const QString first = QStringLiteral("/w/1.jpg");
        const QString photo = QStringLiteral("/w/2.jpg");
        const QString later = QStringLiteral("/w/3.jpg");
        DebugCapture debug;
        // Makes the folder unreachable and its two photos unreadable. `first` is not touched, so
        // its answer can still give `photo` its turn.
        const auto loseFolder = [&] {
            available = false;
            files.state[photo] = PhotoCompleteness::Unreadable;
            files.state[later] = PhotoCompleteness::Unreadable;
        };
        if (how == QStringLiteral("check")) {
            queue.add(first);
            queue.add(photo);
            // The folder is lost while `photo` waits for `first`'s slot, and is found on `photo`'s
            // check.
            loseFolder();
            service.answerPath(first, Kind::Analysed, 200);
        } else if (how == QStringLiteral("attempt")) {
            queue.add(photo);
            loseFolder();
            // The attempt reports the file unreadable; because the folder is gone, the outcome
            // says the photo will go again.
            service.answerPath(photo, Kind::FileUnreadable);
            QVERIFY(finished.last().at(0).value<PhotoOutcome>().willRetry);
        } else if (how == QStringLiteral("incomplete")) {
            files.state[photo] = PhotoCompleteness::Incomplete;
            queue.add(photo);
            loseFolder();
            // Waits for the incomplete photo's next check, which finds the folder gone.
            QTRY_COMPARE(queue.holding(), PhotoQueue::Holding::FolderLost);
        } else if (how == QStringLiteral("incomplete held")) {
            files.state[photo] = PhotoCompleteness::Incomplete;
            queue.add(photo);
            // Held first, then reported changed: the pending end of its wait must not give it up.
            queue.holdForLostFolder();
            queue.changed(photo);
            // Whatever of its wait is due now must not give it up.
            QTest::qWait(50);
        } else {
            queue.add(first);
            queue.add(photo);
            // The caller announces the loss before anything notices it.
            queue.holdForLostFolder();
            loseFolder();
            service.answerPath(first, Kind::Analysed, 200);
        }
        QCOMPARE(queue.holding(), PhotoQueue::Holding::FolderLost);
        QCOMPARE(folderLost.size(), 1);
        QVERIFY(!finalOutcomeOf(finished, photo));
        // No message of an unreadable file or of an incomplete give-up, in any row.
        QVERIFY(!debug.contains(QStringLiteral("cannot be read")));
        QVERIFY(!debug.contains(QStringLiteral("never completed")));

        // Nothing goes meanwhile; a further sign of the same loss is no news.
        queue.add(later);
        QVERIFY(service.waiting.empty());
        QCOMPARE(queue.waitingCount(), 2);
        // A second announcement of the loss does not emit `folderLost` again.
        queue.holdForLostFolder();
        QCOMPARE(folderLost.size(), 1);

        available = true;
        files.state[photo] = PhotoCompleteness::Complete;
        files.state[later] = PhotoCompleteness::Complete;
        // After the release the two photos go one at a time, since only one slot is allowed.
        queue.releaseLostFolder();
        QCOMPARE(queue.holding(), PhotoQueue::Holding::None);
        for (int i = 0; i < 2; ++i) {
            QTRY_COMPARE(service.waiting.size(), std::size_t(1));
            service.answerNext(Kind::Analysed, 200);
        }
        QCOMPARE(finalOutcomeOf(finished, photo)->outcome.kind, Kind::Analysed);
        QCOMPARE(finalOutcomeOf(finished, later)->outcome.kind, Kind::Analysed);
        QCOMPARE(queue.pendingCount(), 0);
    }

    // On leaving, the photos not in flight are handed back with their numbers for the record;
    // those in flight go on to their outcomes, unless everything is dropped.
    void droppingHandsBackArrivals_data() {
        QTest::addColumn<bool>("inFlightToo");
        QTest::newRow("waiting photos") << false;
        QTest::newRow("all photos") << true;
    }
    void droppingHandsBackArrivals() {
        QFETCH(bool, inFlightToo);
        ScriptedService service;
        ScriptedFiles files;
        PhotoQueue::Limits limits = quickLimits();
        limits.maxInFlight = 2;
        // Five minutes keeps photo 1 incomplete throughout, neither sent nor given up.
        limits.incompleteLimit = std::chrono::minutes(5);
        PhotoQueue queue(service.attempt(), limits, files.check());
        QSignalSpy finished(&queue, &PhotoQueue::photoFinished);
        QStringList photos;
        for (int i = 1; i <= 5; ++i)
            photos << QStringLiteral("/w/%1.jpg").arg(i);
        files.state[photos[0]] = PhotoCompleteness::Incomplete;
        for (const QString& photo : photos)
            queue.add(photo);
        QCOMPARE(queue.inFlightCount(), 2);
        QCOMPARE(queue.incompleteCount(), 1);
        // Photos 2 and 3 are in flight. Waiting are photo 1 (incomplete) and photos 4 and 5, so
        // the incomplete one counts as waiting.
        QCOMPARE(queue.waitingCount(), 3);

        DebugCapture debug;
        const QList<DroppedPhoto> dropped =
            inFlightToo ? queue.dropAllWithArrivals() : queue.dropWaiting();
        const QList<int> expected = inFlightToo ? QList<int>{1, 2, 3, 4, 5} : QList<int>{1, 4, 5};
        QCOMPARE(dropped.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(dropped[i].arrival, std::uint64_t(expected[i]));
            QCOMPARE(dropped[i].path, photos[expected[i] - 1]);
        }
        QCOMPARE(debug.messages().size(), expected.size());
        for (const QString& message : debug.messages())
            QVERIFY(message.startsWith(QStringLiteral("Not analysed, dropped on leaving: ")));
        QCOMPARE(queue.waitingCount(), 0);
        // Only the photos in flight stay pending when just the waiting ones are dropped.
        QCOMPARE(queue.pendingCount(), inFlightToo ? 0 : 2);

        // Photos 2 and 3 reach their outcomes only if they were not dropped. Nothing new starts
        // afterwards, as the 2 starts show.
        service.answerAll(Kind::Analysed, 200);
        QCOMPARE(finalPaths(finished),
                 inFlightToo ? QStringList{} : (QStringList{photos[1], photos[2]}));
        QCOMPARE(service.started.size(), 2);
    }
};

// A Qt test main without a GUI. The event loop it runs is what lets the queue's timers fire during
// `QTRY_*` waits and `qWait`.
QTEST_GUILESS_MAIN(TestPhotoQueue)
#include "test_photo_queue.moc"
