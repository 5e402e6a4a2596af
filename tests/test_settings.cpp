#include "core/debug_output.h"
#include "utils/settings.h"

#include <QTemporaryDir>
#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsPointAtTheLocalReferenceService() {
        const DeploymentSettings defaults;
        QCOMPARE(defaults.authBaseUrl, QStringLiteral("http://127.0.0.1:8000"));
        QCOMPARE(defaults.analysisUrl, QUrl(QStringLiteral("http://127.0.0.1:8000/post/")));
        QCOMPARE(defaults.analysisUrl.port(), 8000);
    }

    void fileOverridesValidKeysOnly() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zelbrin-app.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[services]\n"
                   "authBaseUrl=https://auth.example.org/\n"
                   "analysisUrl=https://analysis.example.org:8443/post/\n"
                   "[social]\n"
                   "twitterPageUrl=not an address\n"
                   "linkedInPageUrl=https://www.linkedin.com/company/example\n");
        file.close();

        DebugCapture debug;
        const DeploymentSettings settings = DeploymentSettings::fromFile(path);
        QCOMPARE(settings.authBaseUrl, QStringLiteral("https://auth.example.org"));
        QCOMPARE(settings.analysisUrl,
                 QUrl(QStringLiteral("https://analysis.example.org:8443/post/")));
        QCOMPARE(settings.twitterPageUrl, DeploymentSettings().twitterPageUrl);
        QCOMPARE(settings.linkedInPageUrl,
                 QStringLiteral("https://www.linkedin.com/company/example"));
        QCOMPARE(settings.facebookPageUrl, DeploymentSettings().facebookPageUrl);
        QCOMPARE(debug.messages().size(), 1);
        QVERIFY(debug.messages().first().contains(QStringLiteral("twitterPageUrl")));
    }

    void missingFileKeepsDefaults() {
        const DeploymentSettings settings =
            DeploymentSettings::fromFile(QStringLiteral("/nonexistent/zelbrin-app.ini"));
        QCOMPARE(settings.authBaseUrl, DeploymentSettings().authBaseUrl);
    }
};

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
