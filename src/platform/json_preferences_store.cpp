#include "platform/json_preferences_store.h"

#include "core/debug_output.h"
#include "core/errors.h"
#include "platform/app_data_folder.h"
#include "platform/facilities.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtConcurrent>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// What reading the file gave: the whole JSON object; or an error that may pass (the load fails
// and is tried again); or why the file can never be used, and what became of it.
struct JsonPreferencesStore::FileContent {
    QJsonObject document;
    QString error;
    QString damage;
    QString shownPath;
    // The name the damaged entry was moved to, or why moving it failed.
    QString setAsideAs;
    QString setAsideFailure;
};

namespace {

namespace fs = std::filesystem;

constexpr qint64 readChunk = 64 * 1024;

QString prefix() {
    return QString::fromLatin1(JsonPreferencesStore::keyPrefix);
}

fs::path nativePath(const QString& path) {
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString describe(const std::error_code& code) {
    return QString::fromLocal8Bit(code.message());
}

// What is at the file's place, judged from the entry alone: a pipe or a device must never be
// opened for reading (it may block for ever or never end).
struct EntryCheck {
    enum Kind { Missing, Regular, Unusable, Unknown } kind;
    QString detail;
};

EntryCheck checkEntry(const QString& filePath) {
    const fs::path path = nativePath(filePath);
    std::error_code code;
    const fs::file_status own = fs::symlink_status(path, code);
    if (own.type() == fs::file_type::not_found)
        return {EntryCheck::Missing, {}};
    if (code)
        return {EntryCheck::Unknown, describe(code)};
    const fs::file_status target = fs::status(path, code);
    // A link to nothing is a missing file, as before: writing goes through it.
    if (target.type() == fs::file_type::not_found)
        return {EntryCheck::Missing, {}};
    if (code == std::errc::too_many_symbolic_link_levels)
        return {EntryCheck::Unusable, QStringLiteral("a symbolic link that loops")};
    if (code)
        return {EntryCheck::Unknown, describe(code)};
    const QString through =
        fs::is_symlink(own) ? QStringLiteral(" (through a symbolic link)") : QString();
    switch (target.type()) {
    case fs::file_type::regular:
        return {EntryCheck::Regular, {}};
    case fs::file_type::directory:
        return {EntryCheck::Unusable, QStringLiteral("a folder, not a file") + through};
    case fs::file_type::fifo:
        return {EntryCheck::Unusable, QStringLiteral("a named pipe, not a file") + through};
    case fs::file_type::character:
    case fs::file_type::block:
        return {EntryCheck::Unusable, QStringLiteral("a device, not a file") + through};
    default:
        return {EntryCheck::Unusable, QStringLiteral("not a regular file") + through};
    }
}

QString tooLarge() {
    return QStringLiteral("larger than %1 MB").arg(JsonPreferencesStore::maxFileSize >> 20);
}

// Opens the file checked to be a regular one. Outcome: open, or an error (may pass), or damage.
bool openChecked(QFile& file, const QString& filePath, QString& error, QString& damage) {
#ifdef Q_OS_UNIX
    // Non-blocking and checked again once open: should a pipe have taken the file's place since
    // the check, opening it must not wait for a writer.
    const int descriptor =
        ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error = describe(std::error_code(errno, std::generic_category()));
        return false;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        error = describe(std::error_code(errno, std::generic_category()));
        ::close(descriptor);
        return false;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > JsonPreferencesStore::maxFileSize) {
        damage = S_ISREG(info.st_mode) ? tooLarge() : QStringLiteral("not a regular file");
        ::close(descriptor);
        return false;
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        error = file.errorString();
        ::close(descriptor);
        return false;
    }
    return true;
#else
    std::error_code code;
    const std::uintmax_t size = fs::file_size(nativePath(filePath), code);
    if (!code && size > std::uintmax_t(JsonPreferencesStore::maxFileSize)) {
        damage = tooLarge();
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    return true;
#endif
}

// Moves the damaged entry (of whatever type) beside itself under a name of its own, never over
// another entry; the program never deletes it.
void setAside(const QString& filePath, QString& setAsideAs, QString& failure) {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base =
        filePath + QString::fromLatin1(JsonPreferencesStore::damagedSuffix) + stamp;
    for (int counter = 0; counter < 1000; ++counter) {
        const QString candidate =
            counter == 0 ? base : base + QLatin1Char('-') + QString::number(counter);
        std::error_code code;
        const fs::file_status taken = fs::symlink_status(nativePath(candidate), code);
        if (taken.type() != fs::file_type::not_found) {
            if (code) {
                failure = describe(code);
                return;
            }
            continue;
        }
        // std::filesystem, not QFile::rename: that would fall back to copying the content, which
        // for a pipe or a device never ends.
        fs::rename(nativePath(filePath), nativePath(candidate), code);
        if (code)
            failure = describe(code);
        else
            setAsideAs = QFileInfo(candidate).fileName();
        return;
    }
    failure = QStringLiteral("every name for it is taken");
}

} // namespace

JsonPreferencesStore::FileContent JsonPreferencesStore::readFile(const QString& filePath) {
    FileContent content;
    if (filePath.isEmpty())
        return content;
    content.shownPath = QDir::toNativeSeparators(filePath);
    const auto unusable = [&](const QString& why) {
        content.damage = why;
        setAside(filePath, content.setAsideAs, content.setAsideFailure);
        return content;
    };
    const auto failed = [&](const QString& why) {
        content.error = QStringLiteral("Could not read %1: %2").arg(content.shownPath, why);
        return content;
    };

    const EntryCheck entry = checkEntry(filePath);
    switch (entry.kind) {
    case EntryCheck::Missing:
        return content;
    case EntryCheck::Unusable:
        return unusable(entry.detail);
    case EntryCheck::Unknown:
        return failed(entry.detail);
    case EntryCheck::Regular:
        break;
    }

    QFile file(filePath);
    QString error;
    QString damage;
    if (!openChecked(file, filePath, error, damage))
        return damage.isEmpty() ? failed(error) : unusable(damage);
    // One byte past the limit tells a file that is too large; the file may grow while read.
    QByteArray bytes;
    while (bytes.size() <= maxFileSize) {
        const QByteArray chunk = file.read(std::min(readChunk, maxFileSize + 1 - bytes.size()));
        if (file.error() != QFileDevice::NoError)
            return failed(file.errorString());
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    file.close();
    if (bytes.size() > maxFileSize)
        return unusable(tooLarge());
    if (bytes.isEmpty())
        return content;

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return unusable(QStringLiteral("not valid UTF-8"));
    const QByteArray json = text.toUtf8();
    QJsonParseError parseError;
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error == QJsonParseError::NoError) {
        if (parsed.isObject())
            content.document = parsed.object();
        return content;
    }
    // Any other JSON value counts as an empty store; the next change replaces it. Qt's parser
    // takes only objects and arrays at the top, so a lone string, number, true, false or null is
    // recognised as the single element of an array.
    QJsonParseError wrappedError;
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + json + ']', &wrappedError);
    if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return content;
    // Qt's parser refuses nesting deeper than 1,024 levels with its own error.
    return unusable(QStringLiteral("not valid JSON: %1 at offset %2")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
}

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
                             finishLoad(content);
                         }
                         attempt->done = true;
                         // In the order they asked: a change started before a read is made
                         // before that read.
                         const auto waiters = std::exchange(attempt->waiters, {});
                         for (const std::coroutine_handle<> waiter : waiters)
                             waiter.resume();
                     });
    watcher->setFuture(QtConcurrent::run(&JsonPreferencesStore::readFile, filePath));
}

void JsonPreferencesStore::finishLoad(const FileContent& content) {
    m_attempt.reset();
    if (!content.error.isEmpty()) {
        // Forgotten: the next request reads the file again.
        m_state = LoadState::NotLoaded;
        return;
    }
    if (!content.damage.isEmpty()) {
        // The reason only, never the content: it may hold an address.
        if (content.setAsideFailure.isEmpty()) {
            debugPrint(QStringLiteral("Preferences file %1 cannot be used (%2); it was set aside "
                                      "as %3 and the preferences start empty")
                           .arg(content.shownPath, content.damage, content.setAsideAs));
        } else {
            // Rewriting would destroy what could not be moved; changes stay in memory instead.
            m_writeRefusal = QStringLiteral("%1 cannot be used and could not be set aside")
                                 .arg(content.shownPath);
            debugPrint(QStringLiteral("Preferences file %1 cannot be used (%2) and could not be "
                                      "set aside (%3); the preferences start empty and changes "
                                      "are kept only until the application closes")
                           .arg(content.shownPath, content.damage, content.setAsideFailure));
        }
    }
    m_document = content.document;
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
    QString reason = m_writeRefusal;
    if (reason.isEmpty()) {
        try {
            QSaveFile file(QDir(folder().path()).filePath(QString::fromLatin1(fileName)));
            const QByteArray content = QJsonDocument(m_document).toJson(QJsonDocument::Compact);
            // Qt 6.4's commit() still renames after a short write while flushing, so the write
            // and the flush are checked here; without a commit the temporary file is discarded.
            if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
                file.flush() && file.commit()) {
                return true;
            }
            reason = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file.fileName()),
                                                  file.errorString());
        } catch (...) {
            reason = describeException(std::current_exception());
        }
    }
    debugPrint(QStringLiteral("Preferences not saved, the change is kept until the application "
                              "closes: %1")
                   .arg(reason));
    return false;
}
