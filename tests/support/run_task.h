#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>

// Runs a task to its end in a nested event loop and rethrows its failure. (QCoro::waitFor
// waits for ever on a task that fails.)
inline void runTask(QCoro::Task<> task) {
    std::exception_ptr failure;
    bool done = false;
    QEventLoop loop;
    const auto run = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<> running = run();
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
}
