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
//
// A file that is there but can never be used (not a regular file, larger than maxFileSize, not
// UTF-8, not JSON, nested too deeply) is renamed aside to "<fileName>.damaged-<UTC time>" and
// the store starts empty, so one bad file cannot block every sign-in. Should the rename fail,
// the store keeps its changes in memory for the run and leaves the file alone. A failure that
// may pass (the file cannot be opened or read just now) still fails the load, which is tried
// again on the next request.
class JsonPreferencesStore : public PreferencesStore {
public:
    static constexpr const char* fileName = "preferences.json";
    static constexpr const char* keyPrefix = "zelbrin.";
    static constexpr const char* damagedSuffix = ".damaged-";
    // Far beyond any real preferences; bounds the memory one load may take.
    static constexpr qint64 maxFileSize = 16 * 1024 * 1024;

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
    struct FileContent;

    AppDataFolder& folder() const;
    void startLoad();
    // Runs on a worker thread: reads and judges the file, touching nothing of the store.
    static FileContent readFile(const QString& filePath);
    void finishLoad(const FileContent& content);
    QCoro::Task<bool> change(QString key, std::optional<QString> value);
    bool writeFile();

    AppDataFolder* m_folder = nullptr;
    LoadState m_state = LoadState::NotLoaded;
    std::shared_ptr<LoadAttempt> m_attempt;
    // Every member of the file, visible or not; the visible entries, prefix stripped.
    QJsonObject m_document;
    QHash<QString, QString> m_entries;
    // Why the file must not be rewritten this run (a damaged file that could not be set aside);
    // empty when it may.
    QString m_writeRefusal;
    // Lets a load that ends after the store is gone notice it.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
