#pragma once

#include "core/errors.h"
#include "platform/app_data_folder.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// An application-data folder at a chosen path (created on demand, like the real one), counting
// how often it is looked up: every load of the preferences looks it up once.
class FixedAppDataFolder : public AppDataFolder {
public:
    explicit FixedAppDataFolder(QString path)
        : m_path(std::move(path)) {}

    QString path() override {
        ++m_lookups;
        if (!QDir().mkpath(m_path))
            throw AppError(QStringLiteral("Could not create the folder %1").arg(m_path));
        return m_path;
    }

    int lookups() const { return m_lookups; }

private:
    QString m_path;
    int m_lookups = 0;
};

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

inline QByteArray fileContent(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void writeFileContent(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}
