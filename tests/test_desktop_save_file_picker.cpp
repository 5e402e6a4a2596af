#include "gui/desktop_save_file_picker.h"
#include "support/run_task.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

// Drives the real dialog: a timer waits for it to come up modal, notes how it looks and
// answers. The home folder is a temporary one, so where the dialog starts is known.
class TestDesktopSaveFilePicker : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QTemporaryDir m_start; // the current directory before each call
    QTemporaryDir m_elsewhere;
    QString m_previousCurrent;
    QByteArray m_previousHome;
    // What the dialog looked like when it came up.
    bool m_sawDialog = false;
    bool m_hadParent = false;
    QFileDialog::AcceptMode m_acceptMode = QFileDialog::AcceptOpen;
    QString m_startFolder;
    QStringList m_startFiles;
    QStringList m_filters;

    QString documents() const { return QDir(m_home.path()).filePath(QStringLiteral("Documents")); }

    // Calls `answer` on the dialog once it is the active modal widget.
    void answerDialog(std::function<void(QFileDialog&)> answer) {
        auto* poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, this, [this, poll, answer] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->deleteLater();
            m_sawDialog = true;
            m_hadParent = dialog->parentWidget() != nullptr;
            m_acceptMode = dialog->acceptMode();
            m_startFolder = dialog->directory().absolutePath();
            m_startFiles = dialog->selectedFiles();
            m_filters = dialog->nameFilters();
            answer(*dialog);
        });
        poll->start();
    }

    // Opens `folder` in the dialog, types `name` into its file name field and saves.
    void saveAs(const QString& folder, const QString& name) {
        answerDialog([folder, name](QFileDialog& dialog) {
            dialog.setDirectory(folder);
            // Qt's own dialog; selectFile() leaves the field alone while it has the focus.
            auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(field);
            field->setText(name);
            static_cast<QDialog&>(dialog).accept(); // QFileDialog hides it
        });
    }

private Q_SLOTS:
    void initTestCase() {
        m_previousHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DOCUMENTS_DIR");
    }

    void cleanupTestCase() { qputenv("HOME", m_previousHome); }

    void init() {
        QVERIFY(QDir().mkpath(documents()));
        m_previousCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_start.path()));
        m_sawDialog = false;
        m_startFolder.clear();
        m_startFiles.clear();
    }

    void cleanup() { QDir::setCurrent(m_previousCurrent); }

    // Cancelling gives nothing; the dialog was a save dialog in Documents with the suggested
    // name and the filter; the current directory is the same afterwards, even when something
    // moved it while the dialog was up.
    void cancelGivesNothing() {
        answerDialog([this](QFileDialog& dialog) {
            QDir::setCurrent(m_elsewhere.path());
            dialog.reject();
        });
        DesktopSaveFilePicker picker;
        const std::optional<QString> chosen = runTask(picker.pickSaveFile(
            QStringLiteral("batch-4-2024-05-31.pdf"), QStringLiteral("PDF report (*.pdf)")));
        QVERIFY(m_sawDialog);
        QCOMPARE(chosen, std::nullopt);
        QCOMPARE(QDir::currentPath(), m_start.path());
        QCOMPARE(m_acceptMode, QFileDialog::AcceptSave);
        QCOMPARE(QDir(m_startFolder).canonicalPath(), QDir(documents()).canonicalPath());
        QCOMPARE(m_startFiles.size(), 1);
        QCOMPARE(QFileInfo(m_startFiles[0]).fileName(), QStringLiteral("batch-4-2024-05-31.pdf"));
        QCOMPARE(m_filters, QStringList{QStringLiteral("PDF report (*.pdf)")});
    }

    // A name typed without an extension gets the filter's; one with an extension keeps it.
    void theExtensionIsAddedWhenMissing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("saved");
        const QString pdf = QStringLiteral("PDF report (*.pdf)");
        const QString csv = QStringLiteral("CSV table (*.csv)");
        QTest::newRow("no extension")
            << QStringLiteral("report") << pdf << QStringLiteral("report.pdf");
        QTest::newRow("the filter's extension")
            << QStringLiteral("report.pdf") << pdf << QStringLiteral("report.pdf");
        QTest::newRow("another extension")
            << QStringLiteral("table.txt") << csv << QStringLiteral("table.txt");
        QTest::newRow("a trailing dot")
            << QStringLiteral("table.") << csv << QStringLiteral("table.csv");
        QTest::newRow("a dot inside the name")
            << QStringLiteral("day 31.05 batch") << csv << QStringLiteral("day 31.05 batch.csv");
        QTest::newRow("a short extension of its own")
            << QStringLiteral("table.v2") << csv << QStringLiteral("table.v2");
        QTest::newRow("spaces and letters beyond ASCII")
            << QStringLiteral(u"Ærø tray 2") << csv << QStringLiteral(u"Ærø tray 2.csv");
    }

    void theExtensionIsAddedWhenMissing() {
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QString, saved);
        saveAs(m_elsewhere.path(), typed);
        DesktopSaveFilePicker picker;
        const std::optional<QString> chosen =
            runTask(picker.pickSaveFile(QStringLiteral("suggested.bin"), filter));
        QVERIFY(m_sawDialog);
        QVERIFY(chosen);
        QVERIFY(QDir::isAbsolutePath(*chosen));
        QCOMPARE(QFileInfo(*chosen).fileName(), saved);
        QCOMPARE(QFileInfo(*chosen).dir().canonicalPath(),
                 QDir(m_elsewhere.path()).canonicalPath());
        QCOMPARE(QDir::currentPath(), m_start.path());
    }

    // Without a Documents folder the dialog starts in the home folder.
    void withoutDocumentsItStartsAtHome() {
        QVERIFY(QDir(documents()).removeRecursively());
        answerDialog([](QFileDialog& dialog) { dialog.reject(); });
        DesktopSaveFilePicker picker;
        runTask(picker.pickSaveFile(QStringLiteral("batch.csv"), QStringLiteral("CSV (*.csv)")));
        QVERIFY(m_sawDialog);
        QCOMPARE(QDir(m_startFolder).canonicalPath(), QDir(m_home.path()).canonicalPath());
        QCOMPARE(QFileInfo(m_startFiles.value(0)).fileName(), QStringLiteral("batch.csv"));
    }

    // The dialog sits over the active window.
    void dialogHasTheActiveWindowAsParent() {
        QWidget window;
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        answerDialog([](QFileDialog& dialog) { dialog.reject(); });
        DesktopSaveFilePicker picker;
        runTask(picker.pickSaveFile(QStringLiteral("batch.csv"), QStringLiteral("CSV (*.csv)")));
        QVERIFY(m_sawDialog);
        QVERIFY(m_hadParent);
    }
};

QTEST_MAIN(TestDesktopSaveFilePicker)

#include "test_desktop_save_file_picker.moc"
