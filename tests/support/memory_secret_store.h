#pragma once

#include "core/errors.h"
#include "platform/secret_store.h"

#include <QHash>

// A secret store held in memory, for tests whose subject is not the store itself (the real
// keyring has its own tests). Reads can be made to fail.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        if (!failure.isEmpty())
            throw AppError(failure);
        const auto found = entries.constFind(key);
        co_return found == entries.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }
    QCoro::Task<> write(const QString& key, const QString& value) override {
        if (!failure.isEmpty())
            throw AppError(failure);
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<bool> remove(const QString& key) override {
        if (!failure.isEmpty())
            co_return false;
        entries.remove(key);
        co_return true;
    }

    QHash<QString, QString> entries;
    QString failure; // when set, every operation fails with this description
};
