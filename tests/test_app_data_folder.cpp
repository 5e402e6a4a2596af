/*
 * Checks the desktop per-user data folder: how DesktopAppDataFolder turns organization and
 * application names into folder names, that it creates the folder under XDG_DATA_HOME, that it
 * throws an AppError when the folder cannot be made, and that the JSON preferences store writes
 * its file there. Each test gets a fresh temporary folder whose "data" child is exported as
 * XDG_DATA_HOME in init. cleanup restores the earlier variable, clears what was registered with
 * Facilities and removes the folder, so each test relies only on that init and cleanup pair.
 */
#include "core/errors.h"
#include "credential_fixtures.h"
#include "platform/desktop_app_data_folder.h"
#include "platform/facilities.h"
#include "platform/json_preferences_store.h"
#include "platform/token_manager.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

// The per-user application-data folder, under a temporary XDG data folder.
class TestAppDataFolder : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temp;
    // The caller's XDG_DATA_HOME as qgetenv returned it; cleanup unsets the variable when this is
    // null and restores it otherwise.
    QByteArray m_savedDataHome;

    // Only a path: init names it, but nothing here creates it, so the folder code has to create
    // it.
    QString dataHome() const { return m_temp->filePath(QStringLiteral("data")); }

private Q_SLOTS:
    void init() {
        // Named explicitly: the default name borrows the application name, which the tests vary.
        m_temp =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zelbrin-XXXXXX"));
        // A failed check returns from init before XDG_DATA_HOME is pointed into an unusable
        // folder.
        QVERIFY(m_temp->isValid());
        // Saved before the override below so cleanup can put it back.
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        // The default names each test starts from; the naming test overrides them per row, and the
        // preferences test relies on them for its expected path.
        QCoreApplication::setOrganizationName(QStringLiteral(ZELBRIN_COMPANY_NAME));
        QCoreApplication::setApplicationName(QStringLiteral(ZELBRIN_PRODUCT_NAME));
    }

    void cleanup() {
        // Registrations made by a test are dropped before the folder they may point into is
        // deleted below.
        Facilities::clear();
        if (m_savedDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_savedDataHome);
        // Destroying the QTemporaryDir removes the folder and everything the test wrote into it.
        m_temp.reset();
    }

    void sanitizeName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("Zelbrin App") << QStringLiteral("Zelbrin App");
        QTest::newRow("every forbidden character")
            << QStringLiteral("a<b>c:d/e\\f|g?h*i\"j") << QStringLiteral("a_b_c_d_e_f_g_h_i_j");
        QTest::newRow("trailing blanks and full stops")
            << QStringLiteral("Zelbrin. .\t. \n") << QStringLiteral("Zelbrin");
        QTest::newRow("leading and inner ones stay")
            << QStringLiteral(" .Zel. brin") << QStringLiteral(" .Zel. brin");
        QTest::newRow("parent folder") << QStringLiteral("..") << QString();
        QTest::newRow("only blanks") << QStringLiteral("  ") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("not ASCII") << QStringLiteral("Zoë Fisch") << QStringLiteral("Zoë Fisch");
        // The length is cut before trimming: 254 a's plus " bcd" is 258 characters, the first 255
        // end in a blank, and trimming leaves 254 a's.
        QTest::newRow("cut to 255") << QString(300, u'a') << QString(255, u'a');
        // The cut leaves a blank at the end, which goes too.
        QTest::newRow("cut then trimmed")
            << QString(254, u'a') + QStringLiteral(" bcd") << QString(254, u'a');
    }

    void sanitizeName() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(DesktopAppDataFolder::sanitizeName(name), expected);
    }

    // The folder is company/product under the data home, each part sanitized. An empty company
    // part drops that level, and an empty product part falls back to the executable's name; for
    // example "Zel:brin." and "Fish/App " become "Zel_brin/Fish_App".
    void folderIsNamedAfterCompanyAndProduct_data() {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("expected");
        // The fallback name the last row expects, which must match this test binary's file name.
        const QString executable = QStringLiteral("test_app_data_folder");
        QTest::newRow("ours") << QStringLiteral(ZELBRIN_COMPANY_NAME)
                              << QStringLiteral(ZELBRIN_PRODUCT_NAME)
                              << QStringLiteral("Zelbrin/Zelbrin App");
        QTest::newRow("sanitised") << QStringLiteral("Zel:brin.") << QStringLiteral("Fish/App ")
                                   << QStringLiteral("Zel_brin/Fish_App");
        QTest::newRow("no company")
            << QString() << QStringLiteral("Fish App") << QStringLiteral("Fish App");
        QTest::newRow("company that sanitises away")
            << QStringLiteral(". .") << QStringLiteral("Fish App") << QStringLiteral("Fish App");
        QTest::newRow("product that sanitises away")
            << QStringLiteral("Zelbrin") << QStringLiteral("...")
            << QStringLiteral("Zelbrin/") + executable;
    }

    void folderIsNamedAfterCompanyAndProduct() {
        QFETCH(QString, company);
        QFETCH(QString, product);
        QFETCH(QString, expected);
        // Overrides init's names for this row only; the next init sets them again.
        QCoreApplication::setOrganizationName(company);
        QCoreApplication::setApplicationName(product);

        // A new object each time, so the second call checks that the existing folder is found
        // again rather than a remembered path.
        const QString path = DesktopAppDataFolder().path();
        QCOMPARE(path, dataHome() + u'/' + expected);
        // path() must create the folder, not only compute its name.
        QVERIFY(QFileInfo(path).isDir());
        // Asking again finds the same, existing folder.
        QCOMPARE(DesktopAppDataFolder().path(), path);
    }

    // A plain file sits where the data home folder should be, so nothing can be created beneath it
    // and path() has to throw.
    void folderThatCannotBeCreatedFails() {
        writeFileContent(dataHome(), "a file where the data folder should be");
        try {
            DesktopAppDataFolder().path();
            // Reached only when path() returned instead of throwing.
            QFAIL("no error");
        } catch (const AppError& error) {
            QVERIFY2(error.description().contains(QStringLiteral("Could not create")),
                     qPrintable(error.description()));
        }
    }

    // The real folder and the JSON store are registered and cleared again by cleanup. The file
    // must hold exactly the one key written, under the default company and product folder.
    void preferencesLiveInTheApplicationFolder() {
        Facilities::setAppDataFolder(std::make_unique<DesktopAppDataFolder>());
        Facilities::setPreferences(std::make_unique<JsonPreferencesStore>());
        runTask(TokenManager::saveUserEmail(QStringLiteral("operator@example.com")));
        QCOMPARE(fileContent(dataHome() + QStringLiteral("/Zelbrin/Zelbrin App/preferences.json")),
                 QByteArray(R"({"zelbrin.user_email":"operator@example.com"})"));
    }
};

QTEST_GUILESS_MAIN(TestAppDataFolder)
#include "test_app_data_folder.moc"
