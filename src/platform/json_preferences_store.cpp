#include "platform/json_preferences_store.h"

QCoro::Task<> JsonPreferencesStore::load() {
    co_return;
}

std::optional<QString> JsonPreferencesStore::get(const QString& key) const {
    const auto found = m_entries.constFind(key);
    if (found == m_entries.constEnd())
        return std::nullopt;
    return *found;
}

QCoro::Task<bool> JsonPreferencesStore::set(const QString& key, const QString& value) {
    m_entries.insert(key, value);
    co_return false;
}

QCoro::Task<bool> JsonPreferencesStore::remove(const QString& key) {
    m_entries.remove(key);
    co_return false;
}
