#pragma once

#include "platform/preferences_store.h"

#include <QHash>

// Preferences kept as one JSON object in a file of the application-data folder.
class JsonPreferencesStore : public PreferencesStore {
public:
    QCoro::Task<> load() override;
    std::optional<QString> get(const QString& key) const override;
    QCoro::Task<bool> set(const QString& key, const QString& value) override;
    QCoro::Task<bool> remove(const QString& key) override;

private:
    QHash<QString, QString> m_entries;
};
