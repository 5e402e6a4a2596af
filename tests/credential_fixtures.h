#pragma once

#include "core/errors.h"
#include "platform/app_data_folder.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "support/run_task.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QString>

#include <exception>
#include <memory>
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

// Installs the real preferences store, kept in `path`, as the application's facilities (screens
// that read the stored e-mail address need one). Returns the folder facility.
inline FixedAppDataFolder& installPreferencesIn(const QString& path) {
    auto folder = std::make_unique<FixedAppDataFolder>(path);
    FixedAppDataFolder& installed = *folder;
    Facilities::setAppDataFolder(std::move(folder));
    Facilities::setPreferences(std::make_unique<JsonPreferencesStore>());
    return installed;
}
