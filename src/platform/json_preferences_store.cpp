#include "platform/json_preferences_store.h"

#include "core/debug_output.h"
#include "core/errors.h"
#include "platform/app_data_folder.h"
#include "platform/facilities.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtConcurrent>

#include <coroutine>
#include <deque>

// One load of the file and the requests waiting for it, in the order they asked.
struct JsonPreferencesStore::LoadAttempt {
    bool done = false;
    QString error;
    std::deque<std::coroutine_handle<>> waiters;

    auto operator co_await() {
        struct Awaiter {
            LoadAttempt& attempt;
            bool await_ready() const noexcept { return attempt.done; }
            void await_suspend(std::coroutine_handle<> waiter) {
                attempt.waiters.push_back(waiter);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }
};

namespace {

// What reading the file gave: the whole JSON object, or why it cannot be used.
struct FileContent {
    QJsonObject document;
    QString error;
};

QString prefix() {
    return QString::fromLatin1(JsonPreferencesStore::keyPrefix);
}

// Runs on a worker thread: reads and parses the file, touching nothing of the store.
FileContent readFile(const QString& filePath) {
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
    const QByteArray json = text.toUtf8();
    QJsonParseError parseError;
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error == QJsonParseError::NoError)
        return {parsed.isObject() ? parsed.object() : QJsonObject(), {}};
    // Any other JSON value counts as an empty store; the next change replaces it. Qt's parser
    // takes only objects and arrays at the top, so a lone string, number, true, false or null is
    // recognised as the single element of an array.
    QJsonParseError wrappedError;
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + json + ']', &wrappedError);
    if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return {};
    return {{},
            QStringLiteral("%1 is not valid JSON: %2 at offset %3")
                .arg(shownPath, parseError.errorString())
                .arg(parseError.offset)};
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
    if (m_state == LoadState::NotLoaded)
        startLoad();
    const std::shared_ptr<LoadAttempt> attempt = m_attempt;
    co_await *attempt;
    if (!attempt->error.isEmpty())
        throw AppError(attempt->error);
}

void JsonPreferencesStore::startLoad() {
    m_state = LoadState::Loading;
    auto attempt = std::make_shared<LoadAttempt>();
    m_attempt = attempt;
    QString filePath;
    try {
        filePath = QDir(folder().path()).filePath(QString::fromLatin1(fileName));
    } catch (...) {
        // Without a folder there is no file: the store starts empty and changes stay in memory
        // (each failed write says so).
        debugPrint(QStringLiteral("Preferences start empty: %1")
                       .arg(describeException(std::current_exception())));
    }

    // The outcome always arrives through the event loop, never within this call, so every
    // request until then joins this load.
    auto* watcher = new QFutureWatcher<FileContent>();
    const std::weak_ptr<int> alive = m_lifetime;
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [this, alive, attempt, watcher] {
                         watcher->deleteLater();
                         const FileContent content = watcher->result();
                         if (alive.expired()) {
                             attempt->error = QStringLiteral("The preferences store was closed");
                         } else {
                             attempt->error = content.error;
                             finishLoad(content.error, content.document);
                         }
                         attempt->done = true;
                         // In the order they asked: a change started before a read is made
                         // before that read.
                         const auto waiters = std::exchange(attempt->waiters, {});
                         for (const std::coroutine_handle<> waiter : waiters)
                             waiter.resume();
                     });
    watcher->setFuture(QtConcurrent::run(readFile, filePath));
}

void JsonPreferencesStore::finishLoad(const QString& error, const QJsonObject& document) {
    m_attempt.reset();
    if (!error.isEmpty()) {
        // Forgotten: the next request reads the file again.
        m_state = LoadState::NotLoaded;
        return;
    }
    m_document = document;
    m_entries.clear();
    const QString keyPrefixText = prefix();
    for (auto member = m_document.constBegin(); member != m_document.constEnd(); ++member) {
        if (member.key().startsWith(keyPrefixText) && member.value().isString())
            m_entries.insert(member.key().mid(keyPrefixText.size()), member.value().toString());
    }
    m_state = LoadState::Loaded;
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
        const QByteArray content = QJsonDocument(m_document).toJson(QJsonDocument::Compact);
        // Qt 6.4's commit() still renames after a short write while flushing, so the write and
        // the flush are checked here; without a commit the temporary file is discarded.
        if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
            file.flush() && file.commit()) {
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
