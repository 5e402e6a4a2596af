#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>

// How long a request may go without a byte moving, unless the settings say otherwise.
inline constexpr std::chrono::milliseconds defaultStallLimit{30000};

// Values that belong to a deployment rather than to the program. They are read from an INI
// file (first found of settingsFileCandidates()); a missing file or key keeps the default,
// which points at the reference service on this machine.
//
//   [services]
//   authBaseUrl=http://127.0.0.1:8000          ; login is authBaseUrl + "/auth/login/"
//   analysisUrl=http://127.0.0.1:8000/post/
//   stallTimeoutSeconds=30   ; a request ends when no byte has moved for this long
//   maxAnalysisReplyMegabytes=64   ; a larger analysis reply is refused (MB of 2^20 bytes)
//   [record]
//   keepDays=180   ; batches whose last activity is older are removed at start-up
//   maxPictureMegabytes=2048   ; the oldest kept pictures go beyond this (MB of 2^20 bytes)
//   [watch]
//   ignore=".*", "*.part", ...   ; files (or folders) by these names are never sent
//   [social]
//   twitterPageUrl=...   facebookPageUrl=...   instagramPageUrl=...   linkedInPageUrl=...
struct DeploymentSettings {
    QString authBaseUrl = QStringLiteral("http://127.0.0.1:8000");
    QUrl analysisUrl = QUrl(QStringLiteral("http://127.0.0.1:8000/post/"));
    QString twitterPageUrl = QStringLiteral("https://twitter.com/zelbrin");
    QString facebookPageUrl = QStringLiteral("https://www.facebook.com/zelbrin");
    QString instagramPageUrl = QStringLiteral("https://www.instagram.com/zelbrin");
    QString linkedInPageUrl = QStringLiteral("https://www.linkedin.com/company/zelbrin");
    // A login or analysis request fails when no byte has moved either way for this long.
    std::chrono::milliseconds stallTimeout = defaultStallLimit;
    // An analysis reply larger than this is refused before more of it is read.
    qint64 maxAnalysisReplyBytes = 64LL * 1024 * 1024;
    // The batch record keeps a batch this many days after its last activity.
    int recordKeepDays = 180;
    // The batch record's pictures take at most this much; older ones give way to newer ones.
    qint64 recordMaxPictureBytes = 2048LL * 1024 * 1024;

    // Names of files that are not photos (hidden, temporary, system files), as wildcards
    // matched without regard to case against each part of a path below the watched folder.
    QStringList watchIgnore = defaultWatchIgnore();

    static QStringList defaultWatchIgnore();

    // Reads one settings file; keys that are absent or not a valid http(s) address keep their
    // default, the latter with a debug line.
    static DeploymentSettings fromFile(const QString& path);

    // Where the settings file is looked for, in order: the user's configuration folder, beside
    // the executable (Windows and build folders), the installation's configuration folder
    // (/etc or <prefix>/etc on Linux).
    static QStringList settingsFileCandidates();
    static constexpr const char* fileName = "zelbrin-app.ini";
};

// The settings of this run: loaded on first use, replaceable by tests.
const DeploymentSettings& deploymentSettings();
void setDeploymentSettings(const DeploymentSettings& settings);
