#pragma once

#include "core/errors.h"
#include "platform/preferences_store.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QString>

#include <chrono>
#include <optional>

// A preferences store that cannot be read just now (a transient error of the disk): every
// load, and so every read and write, fails. A damaged file no longer does that by itself (it
// is set aside), so tests that need the failure install this.
class FailingPreferencesStore : public PreferencesStore {
public:
    explicit FailingPreferencesStore(
        QString reason = QStringLiteral("the preferences file could not be read: I/O error"))
        : m_reason(std::move(reason)) {}

    // Fails after a pause, as a real read does: callers see the load under way first.
    QCoro::Task<> load() override {
        QCoro::Task<> reading = QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await std::move(reading);
        throw AppError(m_reason);
    }
    std::optional<QString> get(const QString&) const override { return std::nullopt; }
    QCoro::Task<bool> set(const QString&, const QString&) override {
        throw AppError(m_reason);
        co_return false;
    }
    QCoro::Task<bool> remove(const QString&) override {
        throw AppError(m_reason);
        co_return false;
    }

private:
    QString m_reason;
};
