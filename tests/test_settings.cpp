/*
 * Checks DeploymentSettings: first its built-in values, then fromFile reading an INI file written
 * into a temporary folder. The tests expect each valid key to override its default and each
 * unusable value to keep the default while leaving exactly one debug message, which DebugCapture
 * collects for the length of its life. Each data-driven check pairs a _data function of rows with
 * a test that writes the row's lines under one section header, loads the file and compares the
 * fields it names.
 */
#include "core/debug_output.h"
#include "core/settings.h"

#include <QTemporaryDir>
#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // No file is read here, so every value is the one a default-built DeploymentSettings carries;
    // the port check shows the address parses with its port intact.
    void defaultsPointAtTheLocalReferenceService() {
        const DeploymentSettings defaults;
        QCOMPARE(defaults.authBaseUrl, QStringLiteral("http://127.0.0.1:8000"));
        QCOMPARE(defaults.analysisUrl, QUrl(QStringLiteral("http://127.0.0.1:8000/post/")));
        QCOMPARE(defaults.analysisUrl.port(), 8000);
        // The chrono comparison works across units; the later checks compare count() with
        // milliseconds, so with this default the fallback in milliseconds is 30000.
        QCOMPARE(defaults.stallTimeout, std::chrono::seconds(30));
    }

    void fileOverridesValidKeysOnly() {
        QTemporaryDir dir;
        // The file lives inside the temporary folder and goes with it when dir is destroyed at the
        // end of the test.
        const QString path = dir.filePath(QStringLiteral("zelbrin-app.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[services]\n"
                   "authBaseUrl=https://auth.example.org/\n"
                   "analysisUrl=https://analysis.example.org:8443/post/\n"
                   "[social]\n"
                   "twitterPageUrl=not an address\n"
                   "linkedInPageUrl=https://www.linkedin.com/company/example\n");
        // Closing flushes the bytes, so fromFile sees the whole file.
        file.close();

        DebugCapture debug;
        const DeploymentSettings settings = DeploymentSettings::fromFile(path);
        QCOMPARE(settings.authBaseUrl, QStringLiteral("https://auth.example.org"));
        QCOMPARE(settings.analysisUrl,
                 QUrl(QStringLiteral("https://analysis.example.org:8443/post/")));
        // Compared with a default-built instance rather than a literal, so the test keeps holding
        // if the default changes.
        QCOMPARE(settings.twitterPageUrl, DeploymentSettings().twitterPageUrl);
        QCOMPARE(settings.linkedInPageUrl,
                 QStringLiteral("https://www.linkedin.com/company/example"));
        QCOMPARE(settings.facebookPageUrl, DeploymentSettings().facebookPageUrl);
        // Only the unusable twitterPageUrl complains; the absent facebookPageUrl keeps its default
        // silently.
        QCOMPARE(debug.messages().size(), 1);
        QVERIFY(debug.messages().first().contains(QStringLiteral("twitterPageUrl")));
    }

    void stallTimeoutIsReadInSeconds_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("expectedMs");
        QTest::addColumn<bool>("complains");
        const qint64 fallback = DeploymentSettings().stallTimeout.count();
        // An empty line under [services] leaves the key absent, so the default stands without
        // complaint.
        QTest::newRow("absent") << QByteArray() << fallback << false;
        QTest::newRow("whole") << QByteArray("stallTimeoutSeconds=45") << qint64(45000) << false;
        // The value is in seconds and may be a fraction: 0.25 s gives 250 ms.
        QTest::newRow("fraction") << QByteArray("stallTimeoutSeconds=0.25") << qint64(250) << false;
        // Zero, negative, non-numeric and far too large values each fall back to the default and
        // log one complaint.
        QTest::newRow("zero") << QByteArray("stallTimeoutSeconds=0") << fallback << true;
        QTest::newRow("negative") << QByteArray("stallTimeoutSeconds=-3") << fallback << true;
        QTest::newRow("text") << QByteArray("stallTimeoutSeconds=soon") << fallback << true;
        QTest::newRow("huge") << QByteArray("stallTimeoutSeconds=1e300") << fallback << true;
    }
    void stallTimeoutIsReadInSeconds() {
        QFETCH(QByteArray, line);
        QFETCH(qint64, expectedMs);
        QFETCH(bool, complains);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zelbrin-app.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Concatenating a string literal with a QByteArray yields a QByteArray, so the row's line
        // is written under the section header.
        file.write("[services]\n" + line + "\n");
        file.close();

        DebugCapture debug;
        const DeploymentSettings settings = DeploymentSettings::fromFile(path);
        QCOMPARE(settings.stallTimeout.count(), expectedMs);
        QCOMPARE(debug.messages().size(), complains ? 1 : 0);
    }

    // Under [record], keepDays is a count of days and maxPictureMegabytes is turned into bytes by
    // multiplying by 1024 twice: 10 gives 10485760.
    void recordLimitsAreReadInWholeNumbers_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("keepDays");
        QTest::addColumn<qint64>("maxPictureBytes");
        QTest::addColumn<int>("complaints");
        const DeploymentSettings defaults;
        // The defaults are checked here, inside the data function, because the rows below are
        // built from them; 2048 MB is 2 GiB.
        QCOMPARE(defaults.recordKeepDays, 180);
        QCOMPARE(defaults.recordMaxPictureBytes, 2048LL * 1024 * 1024);
        QTest::newRow("absent") << QByteArray() << 180 << defaults.recordMaxPictureBytes << 0;
        QTest::newRow("both") << QByteArray("keepDays=30\nmaxPictureMegabytes=10") << 30
                              << qint64(10 * 1024 * 1024) << 0;
        // Zero megabytes is accepted and turns off pictures, while zero days is refused in the
        // next row.
        QTest::newRow("no pictures")
            << QByteArray("maxPictureMegabytes=0") << 180 << qint64(0) << 0;
        QTest::newRow("zero days")
            << QByteArray("keepDays=0") << 180 << defaults.recordMaxPictureBytes << 1;
        // Each bad key complains separately, so two unusable values give two messages and both
        // keep their defaults.
        QTest::newRow("fractions and text") << QByteArray("keepDays=1.5\nmaxPictureMegabytes=lots")
                                            << 180 << defaults.recordMaxPictureBytes << 2;
        QTest::newRow("too large") << QByteArray("keepDays=99999\nmaxPictureMegabytes=-1") << 180
                                   << defaults.recordMaxPictureBytes << 2;
    }
    void recordLimitsAreReadInWholeNumbers() {
        QFETCH(QByteArray, lines);
        QFETCH(int, keepDays);
        QFETCH(qint64, maxPictureBytes);
        QFETCH(int, complaints);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zelbrin-app.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[record]\n" + lines + "\n");
        file.close();

        DebugCapture debug;
        const DeploymentSettings settings = DeploymentSettings::fromFile(path);
        QCOMPARE(settings.recordKeepDays, keepDays);
        QCOMPARE(settings.recordMaxPictureBytes, maxPictureBytes);
        QCOMPARE(debug.messages().size(), complaints);
    }

    // The names never sent are a list; an empty value sends everything.
    void ignoredNamesAreAList_data() {
        // The value is a comma-separated list with the spaces after commas dropped; a quoted name
        // may contain a comma.
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QStringList>("ignored");
        QTest::newRow("absent") << QByteArray() << DeploymentSettings::defaultWatchIgnore();
        QTest::newRow("two") << QByteArray("ignore=*.part, .*") << QStringList{"*.part", ".*"};
        QTest::newRow("quoted, with a comma inside")
            << QByteArray("ignore=\"a,b.tmp\", *.raw") << QStringList{"a,b.tmp", "*.raw"};
        // An empty value gives an empty list, unlike an absent key, which keeps
        // defaultWatchIgnore.
        QTest::newRow("empty") << QByteArray("ignore=") << QStringList();
        // The installed file spells out the defaults in quotes; reading it must give exactly
        // defaultWatchIgnore, in the same order.
        QTest::newRow("as installed")
            << QByteArray("ignore=\".*\", \"*.part\", \"*.tmp\", \"*.crdownload\", \"*~\", "
                          "\"desktop.ini\", \"Thumbs.db\", \".DS_Store\"")
            << DeploymentSettings::defaultWatchIgnore();
    }
    void ignoredNamesAreAList() {
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, ignored);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zelbrin-app.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[watch]\n" + lines + "\n");
        file.close();
        QCOMPARE(DeploymentSettings::fromFile(path).watchIgnore, ignored);
    }

    // A file that does not exist is not an error: every field keeps its default.
    void missingFileKeepsDefaults() {
        const DeploymentSettings settings =
            DeploymentSettings::fromFile(QStringLiteral("/nonexistent/zelbrin-app.ini"));
        QCOMPARE(settings.authBaseUrl, DeploymentSettings().authBaseUrl);
    }
};

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
