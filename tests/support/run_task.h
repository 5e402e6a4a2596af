#pragma once

#include "core/errors.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace detail {
template <typename T>
QCoro::Task<> finishTask(QCoro::Task<T>& task, std::optional<T>& result, std::exception_ptr& error,
                         QEventLoop& loop) {
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    loop.quit();
}

inline QCoro::Task<> finishTask(QCoro::Task<>& task, std::optional<bool>& result,
                                std::exception_ptr& error, QEventLoop& loop) {
    try {
        co_await std::move(task);
        result.emplace(true);
    } catch (...) {
        error = std::current_exception();
    }
    loop.quit();
}
} // namespace detail

// Runs the task to its end in a nested event loop and hands back its value, or rethrows its
// failure. (QCoro::waitFor never returns when the task fails.)
template <typename T>
T runTask(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    auto finishing = detail::finishTask(task, result, error, loop);
    if (!result && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Runs the task to its end; the description of its AppError, or an empty text when it
// succeeded.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const AppError& error) {
        return error.description();
    }
    return {};
}
