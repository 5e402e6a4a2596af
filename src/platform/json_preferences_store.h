#pragma once

#include "platform/preferences_store.h"

#include <QHash>
#include <QJsonObject>

#include <memory>

class AppDataFolder;

// Preferences kept as one JSON object in a file of the application-data folder. Each entry is a
// member named by a fixed prefix and the key, holding a JSON string; members without the prefix
// are not visible but are kept when the file is rewritten. The file is read once, off the
// user-interface thread, and rewritten whole and atomically after every change.
class JsonPreferencesStore : public PreferencesStore {
public:
    static constexpr const char* fileName = "preferences.json";
    static constexpr const char* keyPrefix = "zelbrin.";

    // The folder of the installed application-data facility.
    JsonPreferencesStore();
    // A given folder, which must outlive the store.
    explicit JsonPreferencesStore(AppDataFolder& folder);
    ~JsonPreferencesStore() override;

    QCoro::Task<> load() override;
    std::optional<QString> get(const QString& key) const override;
    QCoro::Task<bool> set(const QString& key, const QString& value) override;
    QCoro::Task<bool> remove(const QString& key) override;

private:
    enum class LoadState { NotLoaded, Loading, Loaded };
    struct LoadAttempt;

    AppDataFolder& folder() const;
    void startLoad();
    void finishLoad(const QString& error, const QJsonObject& document);
    QCoro::Task<bool> change(QString key, std::optional<QString> value);
    bool writeFile();

    AppDataFolder* m_folder = nullptr;
    LoadState m_state = LoadState::NotLoaded;
    std::shared_ptr<LoadAttempt> m_attempt;
    // Every member of the file, visible or not; the visible entries, prefix stripped.
    QJsonObject m_document;
    QHash<QString, QString> m_entries;
    // Lets a load that ends after the store is gone notice it.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
