#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

// Starting an asynchronous operation without waiting for it. A task that nobody awaits loses
// its exception silently, so every fire-and-forget start goes through spawn(), which hands an
// escaping exception to the process-wide handler of uncaught errors.

using UncaughtErrorHandler = std::function<void(const QString& description)>;

// Replaces the handler; returns the previous one. The default writes the error to the debug
// output.
UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler);
void reportUncaughtError(const QString& description);

namespace detail {
QCoro::Task<> guardTask(QCoro::Task<> task);
QCoro::Task<> guardCall(std::function<QCoro::Task<>()> start);
} // namespace detail

// Lets the task run on its own; a failure reaches the uncaught-error handler.
inline void spawn(QCoro::Task<> task) {
    detail::guardTask(std::move(task));
}

template <typename T>
void spawn(QCoro::Task<T> task) {
    spawn(
        [](QCoro::Task<T> inner) -> QCoro::Task<> { co_await std::move(inner); }(std::move(task)));
}

// Also catches what the starting function throws before it hands out a task.
inline void spawnCall(std::function<QCoro::Task<>()> start) {
    detail::guardCall(std::move(start));
}
