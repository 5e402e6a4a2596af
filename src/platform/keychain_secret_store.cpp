#include "platform/keychain_secret_store.h"

#include "core/errors.h"

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(const QString&) {
    throw AppError(QStringLiteral("secret store not available"));
    co_return std::nullopt;
}

QCoro::Task<> KeychainSecretStore::write(const QString&, const QString&) {
    throw AppError(QStringLiteral("secret store not available"));
    co_return;
}

QCoro::Task<bool> KeychainSecretStore::remove(const QString&) {
    co_return false;
}
