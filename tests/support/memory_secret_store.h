#pragma once

#include "core/errors.h"
#include "platform/secret_store.h"

#include <QCoro/QCoroTimer>
#include <QHash>

#include <chrono>

// A secret store held in memory, for tests whose subject is not the store itself (the real
// keyring has its own tests). Reads can be made to fail.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        co_await pause();
        if (!failure.isEmpty())
            throw AppError(failure);
        const auto found = entries.constFind(key);
        co_return found == entries.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }
    QCoro::Task<> write(const QString& key, const QString& value) override {
        co_await pause();
        if (!failure.isEmpty())
            throw AppError(failure);
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<bool> remove(const QString& key) override {
        co_await pause();
        if (!failure.isEmpty())
            co_return false;
        entries.remove(key);
        co_return true;
    }

    QHash<QString, QString> entries;
    QString failure; // when set, every operation fails with this description
    // Answer from the event loop, as the real store does, rather than at once: code that
    // awaits the store is then resumed the way it is in the application.
    bool suspends = true;

private:
    QCoro::Task<> pause() {
        if (suspends)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
};
