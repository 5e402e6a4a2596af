#include "platform/json_preferences_store.h"

#include "core/debug_output.h"
#include "core/errors.h"
#include "platform/app_data_folder.h"
#include "platform/facilities.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtConcurrent>

namespace {

QString prefix() {
    return QString::fromLatin1(JsonPreferencesStore::keyPrefix);
}

// Runs on a worker thread: reads and parses the file, touching nothing of the store.
JsonPreferencesStore::FileContent readFile(const QString& filePath) {
    if (filePath.isEmpty() || !QFile::exists(filePath))
        return {};
    const QString shownPath = QDir::toNativeSeparators(filePath);
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("Could not read %1: %2").arg(shownPath, file.errorString())};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("Could not read %1: %2").arg(shownPath, file.errorString())};
    if (bytes.isEmpty())
        return {};

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {{}, QStringLiteral("%1 is not valid UTF-8").arg(shownPath)};
    QJsonParseError parseError;
    const QJsonDocument parsed = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return {{},
                QStringLiteral("%1 is not valid JSON: %2 at offset %3")
                    .arg(shownPath, parseError.errorString())
                    .arg(parseError.offset)};
    }
    // Any other JSON value counts as an empty store; the next change replaces it.
    return {parsed.isObject() ? parsed.object() : QJsonObject(), {}};
}

} // namespace

JsonPreferencesStore::JsonPreferencesStore() = default;

JsonPreferencesStore::JsonPreferencesStore(AppDataFolder& folder)
    : m_folder(&folder) {}

JsonPreferencesStore::~JsonPreferencesStore() = default;

AppDataFolder& JsonPreferencesStore::folder() const {
    return m_folder ? *m_folder : Facilities::appDataFolder();
}

QCoro::Task<> JsonPreferencesStore::load() {
    if (m_state == LoadState::Loaded)
        co_return;
    if (m_state == LoadState::NotLoaded) {
        m_state = LoadState::Loading;
        ++m_loadAttempt;
        QString filePath;
        try {
            filePath = QDir(folder().path()).filePath(QString::fromLatin1(fileName));
        } catch (...) {
            // Without a folder there is no file: the store starts empty and changes stay in
            // memory (each failed write says so).
            debugPrint(QStringLiteral("Preferences start empty: %1")
                           .arg(describeException(std::current_exception())));
        }
        m_pendingLoad = QtConcurrent::run(readFile, filePath);
    }

    // Every caller waits for the same load; the first to resume applies its outcome.
    const quint64 attempt = m_loadAttempt;
    const std::weak_ptr<int> alive = m_lifetime;
    const FileContent content = co_await QFuture<FileContent>(m_pendingLoad);
    if (alive.expired())
        throw AppError(QStringLiteral("The preferences store was closed while loading"));
    if (m_state == LoadState::Loading && m_loadAttempt == attempt) {
        m_pendingLoad = {};
        if (content.error.isEmpty()) {
            m_document = content.document;
            m_entries.clear();
            const QString keyPrefixText = prefix();
            for (auto member = m_document.constBegin(); member != m_document.constEnd(); ++member) {
                if (member.key().startsWith(keyPrefixText) && member.value().isString())
                    m_entries.insert(member.key().mid(keyPrefixText.size()),
                                     member.value().toString());
            }
            m_state = LoadState::Loaded;
        } else {
            m_state = LoadState::NotLoaded;
        }
    }
    if (!content.error.isEmpty())
        throw AppError(content.error);
}

std::optional<QString> JsonPreferencesStore::get(const QString& key) const {
    const auto found = m_entries.constFind(key);
    if (found == m_entries.constEnd())
        return std::nullopt;
    return *found;
}

QCoro::Task<bool> JsonPreferencesStore::set(const QString& key, const QString& value) {
    return change(key, value);
}

QCoro::Task<bool> JsonPreferencesStore::remove(const QString& key) {
    return change(key, std::nullopt);
}

// Takes its arguments by value: callers may start it without waiting and let theirs go.
QCoro::Task<bool> JsonPreferencesStore::change(QString key, std::optional<QString> value) {
    if (m_state != LoadState::Loaded)
        co_await load();
    const QString member = prefix() + key;
    if (value) {
        m_entries.insert(key, *value);
        m_document.insert(member, *value);
    } else {
        m_entries.remove(key);
        m_document.remove(member);
    }
    co_return writeFile();
}

// Synchronous, so one rewrite is always complete before the next begins. QSaveFile writes a
// temporary file beside the old one and renames it over it: a crash or a full disk leaves the
// old content or the new, never a torn file.
bool JsonPreferencesStore::writeFile() {
    QString reason;
    try {
        QSaveFile file(QDir(folder().path()).filePath(QString::fromLatin1(fileName)));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(m_document).toJson(QJsonDocument::Compact));
            if (file.commit())
                return true;
        }
        reason = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file.fileName()),
                                              file.errorString());
    } catch (...) {
        reason = describeException(std::current_exception());
    }
    debugPrint(QStringLiteral("Preferences not saved, the change is kept until the application "
                              "closes: %1")
                   .arg(reason));
    return false;
}
