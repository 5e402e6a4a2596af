/*
 * Keeps the process-wide handler of uncaught errors and wraps fire-and-forget tasks. Any exception
 * such a task lets escape is described and reported instead of being lost. With no handler
 * installed, the report goes to the debug output.
 */
#include "core/async.h"

#include "core/debug_output.h"
#include "core/errors.h"

namespace {

// A function-local static, so the handler exists at first use whatever the order of static
// initialisation; an empty function means no handler is set.
UncaughtErrorHandler& currentHandler() {
    static UncaughtErrorHandler handler;
    return handler;
}

} // namespace

UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler) {
    return std::exchange(currentHandler(), std::move(handler));
}

void reportUncaughtError(const QString& description) {
    if (const auto& handler = currentHandler()) {
        handler(description);
        return;
    }
    debugPrint(QStringLiteral("Unhandled asynchronous error: %1").arg(description));
}

namespace detail {

QCoro::Task<> guardTask(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaughtError(describeException(std::current_exception()));
    }
}

QCoro::Task<> guardCall(std::function<QCoro::Task<>()> start) {
    try {
        co_await start();
    } catch (...) {
        reportUncaughtError(describeException(std::current_exception()));
    }
}

} // namespace detail
