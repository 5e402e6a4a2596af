/*
 * Loads the deployment settings once per run from the first settings file that exists. fromFile
 * starts from a default DeploymentSettings and passes each key through a reader. The reader checks
 * the key's text and either overwrites the field or logs why it kept the default.
 * deploymentSettings caches the result in a function-local optional, which setDeploymentSettings
 * can overwrite at any time.
 */
#include "core/settings.h"

#include "core/debug_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Empty until the first call to deploymentSettings() or setDeploymentSettings(); after that it
// always holds a value.
std::optional<DeploymentSettings>& current() {
    static std::optional<DeploymentSettings> settings;
    return settings;
}

bool isWebAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

void readAddress(QSettings& file, const QString& key, QString& target) {
    if (!file.contains(key))
        return;
    const QString value = file.value(key).toString().trimmed();
    // StrictMode makes QUrl refuse malformed text rather than repair it, so such a value keeps the
    // default.
    if (!isWebAddress(QUrl(value, QUrl::StrictMode))) {
        debugPrint(QStringLiteral("Settings: %1 is not an http or https address; using %2")
                       .arg(key, target));
        return;
    }
    target = value;
}

// A positive number of seconds, fractions allowed; anything else keeps the default.
void readSeconds(QSettings& file, const QString& key, std::chrono::milliseconds& target) {
    if (!file.contains(key))
        return;
    bool ok = false;
    const double seconds = file.value(key).toString().trimmed().toDouble(&ok);
    // Up to a day: longer is no limit an operator would notice, and the product stays in range.
    if (!ok || !(seconds > 0.0) || seconds > 86400.0) {
        debugPrint(QStringLiteral("Settings: %1 is not a number of seconds above 0; using %2")
                       .arg(key)
                       .arg(static_cast<double>(target.count()) / 1000.0));
        return;
    }
    // E.g. 2.5 becomes 2500 ms. 0.0004 rounds to 0 ms and is raised to 1 ms, so a positive setting
    // never gives a zero timeout. The negated comparison above also rejects NaN.
    target = std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000.0)));
}

// A whole number of megabytes (2^20 bytes) from 1 to 4096; anything else keeps the default.
void readMegabytes(QSettings& file, const QString& key, qint64& target) {
    if (!file.contains(key))
        return;
    bool ok = false;
    const qint64 megabytes = file.value(key).toString().trimmed().toLongLong(&ok);
    // Up to 4 GB: more would let one reply take the memory this limit is there to protect.
    if (!ok || megabytes < 1 || megabytes > 4096) {
        debugPrint(QStringLiteral("Settings: %1 is not a whole number of megabytes from 1 to "
                                  "4096; using %2")
                       .arg(key)
                       .arg(target / (1024 * 1024)));
        return;
    }
    // E.g. 64 gives 67,108,864 bytes; at the cap of 4096 the product is 2^32, far inside qint64.
    target = megabytes * 1024 * 1024;
}

// A whole number from `lowest` to `highest`; anything else keeps the default.
template <typename Number>
void readWhole(QSettings& file, const QString& key, qint64 lowest, qint64 highest, Number& target) {
    if (!file.contains(key))
        return;
    bool ok = false;
    const qint64 value = file.value(key).toString().trimmed().toLongLong(&ok);
    // The range is checked on the qint64 value, so the cast to Number at the end stays in range as
    // long as the bounds fit Number (int for keepDays).
    if (!ok || value < lowest || value > highest) {
        debugPrint(QStringLiteral("Settings: %1 is not a whole number from %2 to %3; using %4")
                       .arg(key)
                       .arg(lowest)
                       .arg(highest)
                       .arg(target));
        return;
    }
    target = static_cast<Number>(value);
}

} // namespace

QStringList DeploymentSettings::defaultWatchIgnore() {
    return {QStringLiteral(".*"),        QStringLiteral("*.part"),
            QStringLiteral("*.tmp"),     QStringLiteral("*.crdownload"),
            QStringLiteral("*~"),        QStringLiteral("desktop.ini"),
            QStringLiteral("Thumbs.db"), QStringLiteral(".DS_Store")};
}

DeploymentSettings DeploymentSettings::fromFile(const QString& path) {
    DeploymentSettings settings;
    QSettings file(path, QSettings::IniFormat);
    readAddress(file, QStringLiteral("services/authBaseUrl"), settings.authBaseUrl);
    while (settings.authBaseUrl.endsWith(QLatin1Char('/')))
        settings.authBaseUrl.chop(1);
    // analysisUrl is a QUrl, so it makes a round trip through text: the default is converted to a
    // string, may be replaced, and is parsed back in either case.
    QString analysis = settings.analysisUrl.toString();
    readAddress(file, QStringLiteral("services/analysisUrl"), analysis);
    settings.analysisUrl = QUrl(analysis);
    readSeconds(file, QStringLiteral("services/stallTimeoutSeconds"), settings.stallTimeout);
    readMegabytes(file, QStringLiteral("services/maxAnalysisReplyMegabytes"),
                  settings.maxAnalysisReplyBytes);
    // Up to a hundred years and a terabyte: beyond is no limit at all.
    readWhole(file, QStringLiteral("record/keepDays"), 1, 36500, settings.recordKeepDays);
    // The field is in bytes but the key is in megabytes: the default 2048 MB is divided back to
    // 2048, possibly replaced, then multiplied out again. 0 is accepted and gives a zero-byte
    // limit; the top value, 1,048,576 MB, gives 2^40 bytes.
    qint64 pictureMegabytes = settings.recordMaxPictureBytes / (1024 * 1024);
    readWhole(file, QStringLiteral("record/maxPictureMegabytes"), 0, 1024 * 1024, pictureMegabytes);
    settings.recordMaxPictureBytes = pictureMegabytes * 1024 * 1024;
    // A list (comma-separated in the file); an empty value ignores nothing.
    if (file.contains(QStringLiteral("watch/ignore"))) {
        QStringList names = file.value(QStringLiteral("watch/ignore")).toStringList();
        for (QString& name : names)
            name = name.trimmed();
        // Drops every entry that trimming left empty, e.g. the middle one of "a, ,b".
        names.removeAll(QString());
        settings.watchIgnore = names;
    }
    readAddress(file, QStringLiteral("social/twitterPageUrl"), settings.twitterPageUrl);
    readAddress(file, QStringLiteral("social/facebookPageUrl"), settings.facebookPageUrl);
    readAddress(file, QStringLiteral("social/instagramPageUrl"), settings.instagramPageUrl);
    readAddress(file, QStringLiteral("social/linkedInPageUrl"), settings.linkedInPageUrl);
    return settings;
}

QStringList DeploymentSettings::settingsFileCandidates() {
    // The caller takes the first candidate that exists, so the order sets precedence. The user
    // folder is skipped when Qt reports no writable configuration location.
    const QString name = QString::fromLatin1(fileName);
    QStringList candidates;
    const QString userConfig =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!userConfig.isEmpty())
        candidates << QDir(userConfig).filePath(QStringLiteral(ZELBRIN_COMPANY_NAME "/") + name);
    const QString appDir = QCoreApplication::applicationDirPath();
    candidates << QDir(appDir).filePath(name);
    candidates << QDir(QStringLiteral(ZELBRIN_SYSCONFDIR)).filePath(name);
    return candidates;
}

const DeploymentSettings& deploymentSettings() {
    auto& settings = current();
    // Loaded only once. A file edited during the run is not reread, and only the first existing
    // candidate is read, even if none of its keys is valid. With no file at all, the defaults
    // stay.
    if (!settings) {
        settings = DeploymentSettings();
        for (const QString& candidate : DeploymentSettings::settingsFileCandidates()) {
            if (QFileInfo(candidate).isFile()) {
                settings = DeploymentSettings::fromFile(candidate);
                break;
            }
        }
    }
    return *settings;
}

// References returned earlier by deploymentSettings() point into the same optional, so they see
// the new values.
void setDeploymentSettings(const DeploymentSettings& settings) {
    current() = settings;
}
