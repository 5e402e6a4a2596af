/*
 * Checks that spawn and spawnCall, which start coroutines nobody awaits, pass any error escaping
 * them to the uncaught-error handler as a single description. This holds whether the error is
 * thrown before the first suspension, after resuming, is not a std::exception, or comes from the
 * function meant to produce the task. With no handler swapped in, the default writes one debug
 * line, and a task that succeeds prints nothing.
 */
#include "core/async.h"
#include "core/debug_output.h"
#include "core/errors.h"

#include <QCoro/QCoroTimer>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Throws on its first run, before any co_await; the co_return only makes this function a
// coroutine.
QCoro::Task<> failAtOnce() {
    throw AppError(QStringLiteral("failed before suspending"));
    co_return;
}

QCoro::Task<> failAfterWaiting() {
    co_await QCoro::sleepFor(5ms);
    throw std::runtime_error("failed after resuming");
}

// An int, not an exception type, so the handler gets the "unknown error" description.
QCoro::Task<> throwNonStandard() {
    co_await QCoro::sleepFor(1ms);
    throw 42;
}

// finished shows the unwatched task really ran past its suspension.
QCoro::Task<int> succeedWithValue(bool& finished) {
    co_await QCoro::sleepFor(1ms);
    finished = true;
    co_return 7;
}

} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapingErrorsReachTheUncaughtHandler_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("description");
        QTest::newRow("before first suspension") << 0 << "failed before suspending";
        QTest::newRow("after resuming") << 1 << "failed after resuming";
        QTest::newRow("not a std::exception") << 2 << "unknown error";
        QTest::newRow("thrown by the starting function") << 3 << "no task at all";
    }

    void escapingErrorsReachTheUncaughtHandler() {
        QFETCH(int, which);
        QFETCH(QString, description);
        QStringList reported;
        // setUncaughtErrorHandler returns the handler it replaces, which is put back after the
        // check.
        const auto previous = setUncaughtErrorHandler([&](const QString& d) { reported << d; });
        switch (which) {
        case 0:
            spawn(failAtOnce());
            break;
        case 1:
            spawn(failAfterWaiting());
            break;
        case 2:
            spawn(throwNonStandard());
            break;
        case 3:
            // The lambda throws before any task exists, so spawnCall must catch the call itself.
            spawnCall([]() -> QCoro::Task<> { throw AppError(QStringLiteral("no task at all")); });
            break;
        }
        // QTRY_COMPARE spins the event loop, letting the timers fire; exactly one report is
        // expected.
        QTRY_COMPARE(reported, QStringList{description});
        setUncaughtErrorHandler(previous);
    }

    void defaultHandlerWritesOneDebugLine() {
        DebugCapture debug;
        spawn(failAfterWaiting());
        // One line only: the error is reported once.
        QTRY_COMPARE(debug.messages().size(), 1);
        QVERIFY(debug.messages().first().contains(QStringLiteral("failed after resuming")));
    }

    void successfulTaskRunsToTheEndUnwatched() {
        DebugCapture debug;
        bool finished = false;
        spawn(succeedWithValue(finished));
        QTRY_VERIFY(finished);
        // A task that succeeds leaves no debug output at all.
        QVERIFY(debug.messages().isEmpty());
    }
};

QTEST_MAIN(TestAsync)
#include "test_async.moc"
