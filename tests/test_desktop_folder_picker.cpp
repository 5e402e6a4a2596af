#include "gui/desktop_folder_picker.h"
#include "support/run_task.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

// Drives the real dialog: a timer waits for it to come up modal, checks it and answers.
class TestDesktopFolderPicker : public QObject {
    Q_OBJECT
    QTemporaryDir m_start; // the current directory before each call
    QTemporaryDir m_elsewhere;
    QString m_previousCurrent;
    // What the dialog looked like when it came up.
    QFileDialog::FileMode m_mode = QFileDialog::AnyFile;
    bool m_dirsOnly = false;
    bool m_sawDialog = false;
    bool m_hadParent = true;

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
            m_mode = dialog->fileMode();
            m_dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
            m_hadParent = dialog->parentWidget() != nullptr;
            answer(*dialog);
        });
        poll->start();
    }

private Q_SLOTS:
    void init() {
        m_previousCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_start.path()));
        m_sawDialog = false;
    }

    void cleanup() { QDir::setCurrent(m_previousCurrent); }

    // Cancelling gives nothing; the current directory is the same afterwards, even when
    // something moved it while the dialog was up (as some native dialogs do).
    void cancelGivesNothing() {
        answerDialog([this](QFileDialog& dialog) {
            QDir::setCurrent(m_elsewhere.path());
            dialog.reject();
        });
        DesktopFolderPicker picker;
        const std::optional<QString> chosen = runTask(picker.pickFolder());
        QVERIFY(m_sawDialog);
        QCOMPARE(chosen, std::nullopt);
        QCOMPARE(QDir::currentPath(), m_start.path());
        QCOMPARE(m_mode, QFileDialog::Directory);
        QVERIFY(m_dirsOnly);
    }

    // Choosing gives the folder's full path; the current directory is unchanged.
    void choosingGivesTheFullPath() {
        answerDialog([this](QFileDialog& dialog) {
            QDir::setCurrent(m_elsewhere.path());
            dialog.setDirectory(m_elsewhere.path());
            static_cast<QDialog&>(dialog).accept(); // QFileDialog hides it
        });
        DesktopFolderPicker picker;
        const std::optional<QString> chosen = runTask(picker.pickFolder());
        QVERIFY(m_sawDialog);
        QVERIFY(chosen);
        QCOMPARE(QDir(*chosen).canonicalPath(), QDir(m_elsewhere.path()).canonicalPath());
        QVERIFY(QDir::isAbsolutePath(*chosen));
        QCOMPARE(QDir::currentPath(), m_start.path());
    }

    // The dialog sits over the active window.
    void dialogHasTheActiveWindowAsParent() {
        QWidget window;
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        answerDialog([](QFileDialog& dialog) { dialog.reject(); });
        DesktopFolderPicker picker;
        runTask(picker.pickFolder());
        QVERIFY(m_sawDialog);
        QVERIFY(m_hadParent);
    }
};

QTEST_MAIN(TestDesktopFolderPicker)

#include "test_desktop_folder_picker.moc"
