/*
 * Exercises the directory watcher against real folders, once for each backend row of
 * initTestCase_data. Each test builds a WatchedTree in a temporary base folder, fills it, starts a
 * watcher, changes the disk and compares the collected reports with what it expects. WatchedTree
 * records every fileAdded, fileModified and fileRemoved signal as "kind relative-path" and keeps
 * apart any path that does not begin with the folder as given. settle writes sentinel files and
 * waits for their reports, so a test can then check that no further report came in. The helpers in
 * the anonymous namespace build a folder chain too long to list and read the system's inotify
 * queue limit.
 */
#include "core/debug_output.h"
#include "core/native_path.h"
#include "platform/watcher/directory_watcher.h"
#include "support/awkward_file_names.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Every test runs once per backend (the global data rows), on real folders with the system's
// real notifications. Waits are generous; no test measures time.

namespace {

// The upper bound for each wait, 20 seconds. QTest::qWaitFor and the QTRY macros return as soon as
// their condition holds, so a large value only costs time when a test fails.
constexpr int kTimeoutMs = 20000;

using Backend = DirectoryWatcher::Backend;

// A watched folder (base/above/watched) with a place outside it (base/outside) on the same file
// system, a watcher on it and the reports it made, as "kind relative-path".
class WatchedTree {
public:
    // The QTemporaryDir member is already made before this body runs, so its path can be used
    // here. Both folders sit under that one base, so moves between root and outside stay on one
    // file system.
    explicit WatchedTree(Backend backend)
        : m_backend(backend) {
        QDir(m_base.path()).mkpath(QStringLiteral("above/watched"));
        QDir(m_base.path()).mkpath(QStringLiteral("outside"));
        m_root = m_base.filePath(QStringLiteral("above/watched"));
    }
    // The watcher is reset before any member is destroyed. Members go in reverse order of
    // declaration, so without this reset m_reports and m_stray would be gone while the watcher,
    // whose lambdas write to them, still exists.
    ~WatchedTree() { m_watcher.reset(); }

    const QString& root() const { return m_root; }
    QString base() const { return m_base.path(); }
    // Joins with a single slash and does not clean the result, which keeps the same form that
    // record strips off later.
    QString path(const QString& relative) const { return m_root + u'/' + relative; }
    QString outside(const QString& relative) const {
        return m_base.filePath(QStringLiteral("outside/") + relative);
    }

    // Entries: "dir/" a folder, "name -> target" a link to root/target, else a file.
    void create(const QStringList& entries) {
        // mkpath makes every level of a folder entry, so "a/b/" makes both. A file entry gets its
        // missing parent folders from writeAt.
        for (const QString& entry : entries) {
            if (entry.endsWith(u'/')) {
                QDir(m_root).mkpath(entry);
            } else if (entry.contains(QStringLiteral(" -> "))) {
                // The target is made absolute against the watched root, so "loop -> ." makes a
                // link inside root that points back at root itself.
                const QStringList parts = entry.split(QStringLiteral(" -> "));
                QFile::link(QDir(m_root).absoluteFilePath(parts[1]), path(parts[0]));
            } else {
                writeAt(path(entry), "existing");
            }
        }
    }

    // An empty folder means the watched root. The backend comes from the data row, and every other
    // option keeps its default.
    DirectoryWatcher* start(const QString& folder = QString()) {
        DirectoryWatcher::Options options;
        options.backend = m_backend;
        return start(folder, options);
    }
    DirectoryWatcher* start(const QString& folder, const DirectoryWatcher::Options& options) {
        // The exact string is kept because record strips this prefix. A trailing slash or a path
        // through a link therefore stays visible in what the tests check.
        m_given = folder.isEmpty() ? m_root : folder;
        m_watcher = std::make_unique<DirectoryWatcher>(m_given, options);
        // The watcher is the context object of each connection, so the connections are removed
        // with it and no lambda can run after the watcher is destroyed.
        QObject::connect(m_watcher.get(), &DirectoryWatcher::fileAdded, m_watcher.get(),
                         [this](const QString& p) { record(QStringLiteral("added"), p); });
        QObject::connect(m_watcher.get(), &DirectoryWatcher::fileModified, m_watcher.get(),
                         [this](const QString& p) { record(QStringLiteral("modified"), p); });
        QObject::connect(m_watcher.get(), &DirectoryWatcher::fileRemoved, m_watcher.get(),
                         [this](const QString& p) { record(QStringLiteral("removed"), p); });
        return m_watcher.get();
    }
    DirectoryWatcher* watcher() const { return m_watcher.get(); }

    // Parent folders are made first. A failed open ends the whole run with qFatal, because the
    // waits that follow could only time out. Truncate turns an overwrite of an existing file into
    // a full rewrite, and the file is closed when out goes out of scope.
    static void writeAt(const QString& file, const QByteArray& content) {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(file));
        out.write(content);
    }
    void write(const QString& relative, const QByteArray& content = "new") {
        writeAt(path(relative), content);
    }

    // The reports so far, sentinels left out, sorted.
    QStringList reports() const {
        QStringList result;
        for (const QString& report : m_reports) {
            if (!report.contains(QStringLiteral(".sentinel-")))
                result.append(report);
        }
        result.sort();
        return result;
    }
    const QStringList& reportsInOrder() const { return m_reports; }
    // Paths reported that did not start with the folder as given.
    const QStringList& strayPaths() const { return m_stray; }

    // Spins the event loop until this exact string, such as "added .sentinel-1", has been
    // recorded, or until kTimeoutMs passes. It returns false on timeout.
    bool waitFor(const QString& report) {
        return QTest::qWaitFor([&] { return m_reports.contains(report); }, kTimeoutMs);
    }

    // Waits until everything the system had queued so far has been reported: a new file's
    // report comes after theirs. QFileSystemWatcher hands out one batch of notifications in
    // any order, so there it takes a second round.
    bool settle() {
        // Each round writes a fresh, numbered name. On a new tree, a native settle writes
        // .sentinel-1, while a portable settle writes .sentinel-1 and then .sentinel-2.
        const int rounds = m_backend == Backend::Native ? 1 : 2;
        for (int round = 0; round < rounds; ++round) {
            const QString name = QStringLiteral(".sentinel-%1").arg(++m_sentinels);
            write(name);
            // A timeout ends the wait at once, and the false result lets callers fail through
            // QVERIFY.
            if (!waitFor(QStringLiteral("added ") + name))
                return false;
        }
        return true;
    }

private:
    // With m_given "/t/above/watched" the prefix becomes "/t/above/watched/", and
    // "/t/above/watched/s/a.jpg" is recorded as "s/a.jpg". A given folder that already ends in a
    // slash is used as it is. A path outside the prefix is still recorded, cut at the prefix
    // length, and is also kept in m_stray.
    void record(const QString& kind, const QString& fullPath) {
        const QString prefix = m_given.endsWith(u'/') ? m_given : m_given + u'/';
        if (!fullPath.startsWith(prefix))
            m_stray.append(fullPath);
        m_reports.append(kind + u' ' + fullPath.mid(prefix.size()));
    }

    Backend m_backend;
    QTemporaryDir m_base;
    QString m_root;
    QString m_given;
    std::unique_ptr<DirectoryWatcher> m_watcher;
    QStringList m_reports;
    QStringList m_stray;
    int m_sentinels = 0;
};

using Action = void (*)(WatchedTree&);

// Returns false on failure, and every caller wraps it in QVERIFY.
bool moveFolder(const QString& from, const QString& to) {
    return QDir().rename(from, to);
}

// A chain of folders below `folder` whose full path grows past PATH_MAX, so listing its end
// fails even for root. Made and removed through folder descriptors, as its path cannot be used.
constexpr int kDeepLevels = 22;
// 22 levels of 200-byte names add about 22 × 201 = 4422 bytes to the path, which is past the
// 4096-byte PATH_MAX of Linux.
const QByteArray kDeepName(200, 'x');

// Each level is made and opened relative to the previous level's descriptor, and that descriptor
// is closed once the next one is open. If the starting folder or any level cannot be opened, the
// loop ends with fd below zero and the call returns false. If mkdirat fails, the current
// descriptor is closed before returning false.
bool makeTooDeepChain(const QString& folder) {
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < kDeepLevels && fd >= 0; ++level) {
        if (::mkdirat(fd, kDeepName.constData(), 0700) != 0) {
            ::close(fd);
            return false;
        }
        const int next = ::openat(fd, kDeepName.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Recursion goes down the chain first and removes the deepest folder before its parent, because
// unlinkat with AT_REMOVEDIR only removes an empty folder. The depth of recursion equals levels,
// which is 22 here.
void removeTooDeepChain(int parent, int levels) {
    if (levels == 0)
        return;
    const int fd = ::openat(parent, kDeepName.constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        removeTooDeepChain(fd, levels - 1);
        ::close(fd);
    }
    ::unlinkat(parent, kDeepName.constData(), AT_REMOVEDIR);
}

// Returns -1 when the file cannot be opened. toInt gives 0 for content that is not a number, and
// the caller skips the test on both.
int maxQueuedEvents() {
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().trimmed().toInt();
}

} // namespace

// QTest data columns store their values in QVariant, so both types need a metatype.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(DirectoryWatcher::Backend)

class TestDirectoryWatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Global data: every test function runs once per row, and QFETCH_GLOBAL(Backend, backend)
    // reads the backend of the current row.
    void initTestCase_data() {
        QTest::addColumn<Backend>("backend");
        QTest::newRow("native") << Backend::Native;
        QTest::newRow("portable") << Backend::Portable;
    }

    // Each row gives the entries made before the watch (in WatchedTree::create syntax), the action
    // taken while the watch runs, and the reports expected, in any order.
    void reportsFollowTheDisk_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("file in the folder")
            << QStringList() << Action([](WatchedTree& t) { t.write("a.jpg"); })
            << QStringList{"added a.jpg"};
        QTest::newRow("file in new nested folders") << QStringList() << Action([](WatchedTree& t) {
            QDir(t.root()).mkpath("a/b/c");
            t.write("a/b/c/f.jpg");
        }) << QStringList{"added a/b/c/f.jpg"};
        QTest::newRow("folder moved in from outside, files at depth")
            << QStringList() << Action([](WatchedTree& t) {
                   WatchedTree::writeAt(t.outside("x/1.jpg"), "1");
                   WatchedTree::writeAt(t.outside("x/y/2.jpg"), "2");
                   WatchedTree::writeAt(t.outside("x/y/z/3.jpg"), "3");
                   QVERIFY(moveFolder(t.outside("x"), t.path("x")));
               })
            << QStringList{"added x/1.jpg", "added x/y/2.jpg", "added x/y/z/3.jpg"};
        QTest::newRow("folder copied in") << QStringList() << Action([](WatchedTree& t) {
            WatchedTree::writeAt(t.outside("x/1.jpg"), "1");
            WatchedTree::writeAt(t.outside("x/y/2.jpg"), "2");
            QDir(t.root()).mkpath("x/y");
            QVERIFY(QFile::copy(t.outside("x/1.jpg"), t.path("x/1.jpg")));
            QVERIFY(QFile::copy(t.outside("x/y/2.jpg"), t.path("x/y/2.jpg")));
        }) << QStringList{"added x/1.jpg", "added x/y/2.jpg"};
        QTest::newRow("folder renamed inside")
            << QStringList{"d/1.jpg", "d/e/2.jpg"}
            << Action([](WatchedTree& t) { QVERIFY(moveFolder(t.path("d"), t.path("d2"))); })
            << QStringList{"added d2/1.jpg", "added d2/e/2.jpg", "removed d/1.jpg",
                           "removed d/e/2.jpg"};
        // The settle between the move and the writes makes the writes land after the watcher has
        // handled the rename. They therefore test the moved folder's watch under its new name, not
        // a fresh listing.
        QTest::newRow("folder renamed inside, then written to")
            << QStringList{"d/1.jpg"} << Action([](WatchedTree& t) {
                   QVERIFY(moveFolder(t.path("d"), t.path("d2")));
                   QVERIFY(t.settle());
                   t.write("d2/new.jpg");
                   t.write("d2/1.jpg", "changed");
               })
            << QStringList{"added d2/1.jpg", "added d2/new.jpg", "modified d2/1.jpg",
                           "removed d/1.jpg"};
        // The new folder is listed before the move is read, so the moved folder's watch is
        // found again under its new path; dropping the old path must not remove it.
        QTest::newRow("folder moved into a new folder at once, then written to")
            << QStringList{"d/1.jpg"} << Action([](WatchedTree& t) {
                   QDir(t.root()).mkpath("c");
                   QVERIFY(moveFolder(t.path("d"), t.path("c/d")));
                   QVERIFY(t.settle());
                   t.write("c/d/new.jpg");
               })
            << QStringList{"added c/d/1.jpg", "added c/d/new.jpg", "removed d/1.jpg"};
        // Files written outside after the move must not be reported. The settle first lets the
        // watcher handle the move-out.
        QTest::newRow("folder moved out, then written to")
            << QStringList{"d/1.jpg"} << Action([](WatchedTree& t) {
                   QVERIFY(moveFolder(t.path("d"), t.outside("d")));
                   QVERIFY(t.settle());
                   WatchedTree::writeAt(t.outside("d/new.jpg"), "new");
               })
            << QStringList{"removed d/1.jpg"};
        QTest::newRow("folder deleted")
            << QStringList{"d/1.jpg", "d/e/2.jpg"}
            << Action([](WatchedTree& t) { QVERIFY(QDir(t.path("d")).removeRecursively()); })
            << QStringList{"removed d/1.jpg", "removed d/e/2.jpg"};
        // Deleting and rewriting before the watcher reports anything is expected to come out as a
        // single modification of the same path, not as a removal plus an addition.
        QTest::newRow("folder deleted and made again at once")
            << QStringList{"d/1.jpg"} << Action([](WatchedTree& t) {
                   QVERIFY(QDir(t.path("d")).removeRecursively());
                   t.write("d/1.jpg");
               })
            << QStringList{"modified d/1.jpg"};
        QTest::newRow("file renamed") << QStringList{"a.jpg"} << Action([](WatchedTree& t) {
            QVERIFY(QFile::rename(t.path("a.jpg"), t.path("b.jpg")));
        }) << QStringList{"added b.jpg", "removed a.jpg"};
        QTest::newRow("file moved to a subfolder")
            << QStringList{"a.jpg", "s/"} << Action([](WatchedTree& t) {
                   QVERIFY(QFile::rename(t.path("a.jpg"), t.path("s/a.jpg")));
               })
            << QStringList{"added s/a.jpg", "removed a.jpg"};
        // Starting a watch reports nothing for files that were there already, at any depth.
        QTest::newRow("existing files stay silent") << QStringList{"a.jpg", "s/b.jpg", "s/t/c.jpg"}
                                                    << Action([](WatchedTree&) {}) << QStringList();
        QTest::newRow("existing file overwritten")
            << QStringList{"a.jpg", "s/b.jpg"} << Action([](WatchedTree& t) {
                   t.write("a.jpg", "changed");
                   t.write("s/b.jpg", "changed");
               })
            << QStringList{"modified a.jpg", "modified s/b.jpg"};
        // The settle makes the first write's report come in before the overwrite, so the two
        // changes are reported separately instead of being merged into one.
        QTest::newRow("new file overwritten later") << QStringList() << Action([](WatchedTree& t) {
            t.write("n.jpg");
            QVERIFY(t.settle());
            t.write("n.jpg", "changed");
        }) << QStringList{"added n.jpg", "modified n.jpg"};
        // Waiting for the removal to be reported first keeps the two changes apart, so the file
        // comes back as an addition. Compare the next row, where the same steps without the wait
        // give one modification.
        QTest::newRow("deleted, created again after the quiet period")
            << QStringList{"a.jpg"} << Action([](WatchedTree& t) {
                   QVERIFY(QFile::remove(t.path("a.jpg")));
                   QVERIFY(t.waitFor("removed a.jpg"));
                   t.write("a.jpg");
               })
            << QStringList{"added a.jpg", "removed a.jpg"};
        QTest::newRow("deleted, created again at once")
            << QStringList{"a.jpg"} << Action([](WatchedTree& t) {
                   QVERIFY(QFile::remove(t.path("a.jpg")));
                   t.write("a.jpg");
               })
            << QStringList{"modified a.jpg"};
        // A file that appears and is gone again before anything is reported yields no report at
        // all.
        QTest::newRow("written and deleted at once") << QStringList() << Action([](WatchedTree& t) {
            t.write("t.jpg");
            QVERIFY(QFile::remove(t.path("t.jpg")));
        }) << QStringList();
        QTest::newRow("link to a file counts as a file")
            << QStringList() << Action([](WatchedTree& t) {
                   WatchedTree::writeAt(t.outside("f.jpg"), "f");
                   QVERIFY(QFile::link(t.outside("f.jpg"), t.path("l.jpg")));
               })
            << QStringList{"added l.jpg"};
        // The settle comes before the write outside, so any watch set up through the link would
        // already exist. Neither the link nor files behind it may be reported.
        QTest::newRow("link to a folder is not followed")
            << QStringList() << Action([](WatchedTree& t) {
                   WatchedTree::writeAt(t.outside("d/1.jpg"), "1");
                   QVERIFY(QFile::link(t.outside("d"), t.path("l")));
                   QVERIFY(t.settle());
                   WatchedTree::writeAt(t.outside("d/2.jpg"), "2");
               })
            << QStringList();
        // The link points back at root, so listing must not recurse through it forever. Only the
        // real file is reported, and the link itself is not a file.
        QTest::newRow("link loop in the tree")
            << QStringList{"loop -> ."} << Action([](WatchedTree& t) { t.write("s/x.jpg"); })
            << QStringList{"added s/x.jpg"};
        QTest::newRow("pipe is not a file") << QStringList() << Action([](WatchedTree& t) {
            // mkfifo returns 0 on success. The named pipe it makes must not be reported as a file.
            QCOMPARE(::mkfifo(QFile::encodeName(t.path("p")).constData(), 0600), 0);
        }) << QStringList();
    }

    void reportsFollowTheDisk() {
        QFETCH_GLOBAL(Backend, backend);
        QFETCH(QStringList, existing);
        QFETCH(Action, action);
        QFETCH(QStringList, expected);

        WatchedTree tree(backend);
        tree.create(existing);
        tree.start();
        QVERIFY(tree.watcher()->isWatching());

        action(tree);
        // A failed QVERIFY inside the action only returns from the lambda, so the failure is
        // checked here before any waiting.
        if (QTest::currentTestFailed())
            return;
        expected.sort();
        // First waits until the sorted reports equal the expected list. The settle and the second
        // comparison then prove that no extra or repeated report arrived later.
        QTRY_COMPARE_WITH_TIMEOUT(tree.reports(), expected, kTimeoutMs);
        QVERIFY(tree.settle());
        QCOMPARE(tree.reports(), expected);
        QCOMPARE(tree.strayPaths(), QStringList());
        // None of the disk changes in these rows may end the watch.
        QVERIFY(tree.watcher()->isWatching());
    }

    void burstInNewFoldersReportedOnceEach() {
        QFETCH_GLOBAL(Backend, backend);
        WatchedTree tree(backend);
        tree.start();

        // 5,000 files in 100 new nested folders, as fast as possible: most are written before
        // their folder's watch exists and can only be found by listing it.
        QStringList expected;
        // 10 × 10 folders with 50 files each gives 5,000 files and therefore 5,000 expected
        // additions.
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 10; ++j) {
                const QString folder = QStringLiteral("burst/%1/%2/").arg(i).arg(j);
                QDir(tree.root()).mkpath(folder);
                for (int k = 0; k < 50; ++k) {
                    const QString file = folder + QStringLiteral("f%1.jpg").arg(k);
                    tree.write(file);
                    expected.append(QStringLiteral("added ") + file);
                }
            }
        }
        expected.sort();
        // Waiting on the count alone is cheap. The exact comparison after the settle catches a
        // file reported twice while another was missed, because that case has the right count.
        QTRY_COMPARE_WITH_TIMEOUT(tree.reports().size(), expected.size(), 60000);
        QVERIFY(tree.settle());
        QCOMPARE(tree.reports(), expected);
    }

    void rescanFindsWhatNotificationsMissed() {
        QFETCH_GLOBAL(Backend, backend);
        WatchedTree tree(backend);
        tree.create({"keep.jpg", "gone.jpg", "d/1.jpg", "d/e/2.jpg"});
        tree.start();

        // Changes made while the event loop is held, then dropped unread, as an overflowing
        // queue drops them: only the comparison with the disk can find them.
        tree.write("new.jpg");
        tree.write("n/m/deep.jpg");
        QVERIFY(QFile::remove(tree.path("gone.jpg")));
        QVERIFY(moveFolder(tree.path("d"), tree.path("d2")));
        tree.write("keep.jpg", "changed");
        // The queued notifications for all five changes are thrown away before the event loop
        // runs, so only rescan can find them.
        tree.watcher()->discardQueuedNotifications();
        tree.watcher()->rescan();

        // A rewritten file keeps its name: without its notification nothing tells it apart.
        QStringList expected{"added new.jpg",    "added n/m/deep.jpg", "removed gone.jpg",
                             "added d2/1.jpg",   "added d2/e/2.jpg",   "removed d/1.jpg",
                             "removed d/e/2.jpg"};
        expected.sort();
        QTRY_COMPARE_WITH_TIMEOUT(tree.reports(), expected, kTimeoutMs);

        // The folders found by the rescan are watched from then on.
        tree.write("n/m/later.jpg");
        tree.write("d2/e/later.jpg");
        expected << "added n/m/later.jpg"
                 << "added d2/e/later.jpg";
        expected.sort();
        QTRY_COMPARE_WITH_TIMEOUT(tree.reports(), expected, kTimeoutMs);
        QVERIFY(tree.settle());
        QCOMPARE(tree.reports(), expected);
    }

    void overflowingQueueLosesNothing() {
        QFETCH_GLOBAL(Backend, backend);
        // Each new file queues three events (created, written, closed): enough files, written
        // while the event loop is held, overflow the system's queue for real.
        const int limit = maxQueuedEvents();
        // A limit that cannot be read, or one above 60,000, would need too many files, so the test
        // is skipped.
        if (limit <= 0 || limit > 60000)
            QSKIP("the system's event queue is too long to overflow quickly");
        // Each file adds three events, so a third of the limit fills the queue and 500 more files
        // overflow it. With a limit of 16384 that means 5461 + 500 = 5961 files, or about 17883
        // events.
        const int count = limit / 3 + 500;

        WatchedTree tree(backend);
        tree.start();
        // The capture starts before the writes so that it catches the overflow message, which the
        // native backend is required to print.
        DebugCapture debug;
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            const QString file = QStringLiteral("f%1.jpg").arg(i);
            tree.write(file);
            expected.append(QStringLiteral("added ") + file);
        }
        expected.sort();
        QTRY_COMPARE_WITH_TIMEOUT(tree.reports().size(), count, 60000);
        QVERIFY(tree.settle());
        QCOMPARE(tree.reports(), expected);
        if (backend == Backend::Native)
            QVERIFY(debug.contains(QStringLiteral("overflowed")));
    }

    void watchLimitKeepsTheRestWorking() {
        QFETCH_GLOBAL(Backend, backend);
        if (backend != Backend::Native)
            QSKIP("the system's watch limit is simulated in the native backend only");
        WatchedTree tree(backend);
        tree.create({"a/", "b/", "c/"});
        DebugCapture debug;
        DirectoryWatcher::Options options;
        options.backend = backend;
        // With a limit of 2, "b" and "c" get no watch. Their changes must still be reported,
        // through the portable fallback or through rescans.
        options.watchLimit = 2; // the watched folder and "a"
        tree.start(QString(), options);

        // Hitting the limit produces exactly one message naming the sysctl to raise.
        QCOMPARE(debug.messages().filter(QStringLiteral("fs.inotify.max_user_watches")).size(), 1);
        tree.write("a/1.jpg");
        tree.write("b/2.jpg");
        tree.write("c/d/3.jpg");
        QStringList expected{"added a/1.jpg", "added b/2.jpg", "added c/d/3.jpg"};
        QTRY_COMPARE_WITH_TIMEOUT(tree.reports(), expected, kTimeoutMs);
        QVERIFY(QFile::remove(tree.path("b/2.jpg")));
        expected << "removed b/2.jpg";
        expected.sort();
        QTRY_COMPARE_WITH_TIMEOUT(tree.reports(), expected, kTimeoutMs);
        // The new folder "c/d" and the later changes must not repeat the message.
        QCOMPARE(debug.messages().filter(QStringLiteral("fs.inotify.max_user_watches")).size(), 1);
    }

    void unlistableSubfolderLeavesTheRestWatched() {
        QFETCH_GLOBAL(Backend, backend);
        WatchedTree tree(backend);
        tree.create({"deep/"});
        QVERIFY(makeTooDeepChain(tree.path("deep")));
        // The guard removes the chain even when a check fails. QFile cannot remove it, because its
        // path is too long to use.
        const auto cleanup = qScopeGuard([&] {
            const int fd =
                ::open(QFile::encodeName(tree.path("deep")).constData(), O_RDONLY | O_DIRECTORY);
            removeTooDeepChain(fd, kDeepLevels);
            ::close(fd);
        });
        DebugCapture debug;
        tree.start();
        QVERIFY(tree.watcher()->isWatching());
        tree.write("a.jpg");
        tree.write("deep/b.jpg");
        // The subfolder "deep" is still watched. Only the chain below it cannot be listed.
        QTRY_COMPARE_WITH_TIMEOUT(tree.reports(), (QStringList{"added a.jpg", "added deep/b.jpg"}),
                                  kTimeoutMs);
        // Folders that cannot be watched are tried again every 2 seconds; the debug output
        // hears of the failure once. (QFileSystemWatcher cannot reach the folder at all and
        // leaves it out, so there is nothing to try again.)
        if (backend == Backend::Native)
            QTest::qWait(2500);
        // At most one message: none is allowed, but a retry must not add a second one.
        QVERIFY(debug.messages().filter(QStringLiteral("cannot list")).size() <= 1);
        QVERIFY(tree.watcher()->isWatching());
    }

    // A name that is not UTF-8 is reported by a path that leads back to its bytes, once for
    // each change, whether the file was there before the watch or arrived during it.
    void namesThatAreNotUtf8KeepTheirBytes_data() {
        QTest::addColumn<QByteArray>("name");
        // awkwardNames gives a row name and the raw bytes of the file name for each case.
        for (const AwkwardName& name : awkwardNames())
            QTest::newRow(name.row) << name.bytes;
    }

    void namesThatAreNotUtf8KeepTheirBytes() {
        QFETCH_GLOBAL(Backend, backend);
        QFETCH(QByteArray, name);
        if (backend != Backend::Native)
            QSKIP("QDirIterator and QFileSystemWatcher read names through Qt, which cannot keep "
                  "bytes that are not UTF-8");
        WatchedTree tree(backend);
        tree.create({"old/"});
        // A file made before the watch, so that its removal checks names known only from the first
        // listing.
        QVERIFY(writeNamedFile(tree.path("old"), name, "existing"));
        tree.start();
        QVERIFY(tree.watcher()->isWatching());

        // "kind bytes-of-the-relative-path", sorted.
        const auto reported = [&tree] {
            // Each report is turned back into "kind bytes". NativePath::toBytes undoes whatever
            // form the watcher used for a name that is not UTF-8.
            QList<QByteArray> result;
            for (const QString& report : tree.reports()) {
                const qsizetype space = report.indexOf(u' ');
                result << report.left(space).toLatin1() + ' ' +
                              NativePath::toBytes(report.mid(space + 1));
            }
            std::sort(result.begin(), result.end());
            return result;
        };
        QVERIFY(writeNamedFile(tree.root(), name, "first"));
        QTRY_VERIFY_WITH_TIMEOUT(reported().contains("added " + name), kTimeoutMs);
        QVERIFY(writeNamedFile(tree.root(), name, "second"));
        QTRY_VERIFY_WITH_TIMEOUT(reported().contains("modified " + name), kTimeoutMs);
        QVERIFY(removeNamedFile(tree.path("old"), name));
        QVERIFY(tree.settle());
        // Exactly one report per change: the addition and the overwrite in root, and the removal
        // from old.
        QList<QByteArray> expected{"added " + name, "modified " + name, "removed old/" + name};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(reported(), expected);

        // The path reported opens the file itself; a valid name reads as it always did.
        const QString relative = tree.reports().first().section(u' ', 1);
        const NativePath::OpenedFile opened =
            NativePath::openForReading(tree.path(relative), QIODevice::ReadOnly);
        QVERIFY(opened.file);
        QCOMPARE(opened.file->readAll(), QByteArray("second"));
        // Only a name that is valid UTF-8 must also match the ordinary decoding of its bytes.
        if (QByteArrayView(name).isValidUtf8())
            QCOMPARE(relative, QFile::decodeName(name));
        QVERIFY(removeNamedFile(tree.root(), name));
    }

    void reportedPathStartsWithTheFolderAsGiven_data() {
        QTest::addColumn<QString>("given");
        // The suffix is appended to root: "" watches root itself, "/" adds a trailing slash, and
        // "alias" is replaced by a link in base that points at root.
        QTest::newRow("plain") << QString();
        QTest::newRow("trailing slash") << QStringLiteral("/");
        QTest::newRow("through a link") << QStringLiteral("alias");
    }

    void reportedPathStartsWithTheFolderAsGiven() {
        QFETCH_GLOBAL(Backend, backend);
        QFETCH(QString, given);
        WatchedTree tree(backend);
        QString folder = tree.root() + given;
        if (given == QStringLiteral("alias")) {
            folder = tree.base() + QStringLiteral("/alias");
            QVERIFY(QFile::link(tree.root(), folder));
        }
        QSignalSpy added(tree.start(folder), &DirectoryWatcher::fileAdded);
        tree.write("s/a.jpg");
        QTRY_COMPARE_WITH_TIMEOUT(added.size(), 1, kTimeoutMs);
        // A trailing slash is kept as given, not doubled. For the link, the reported path begins
        // with the link, not with the real folder.
        const QString expected =
            (folder.endsWith(u'/') ? folder : folder + u'/') + QStringLiteral("s/a.jpg");
        QCOMPARE(added.first().first().toString(), expected);
    }

    void streamEndsWithTheFolder_data() {
        QTest::addColumn<Action>("action");
        // Each row takes the watched folder away from its path in a different way.
        QTest::newRow("deleted") << Action(
            [](WatchedTree& t) { QVERIFY(QDir(t.root()).removeRecursively()); });
        QTest::newRow("renamed") << Action(
            [](WatchedTree& t) { QVERIFY(moveFolder(t.root(), t.root() + QStringLiteral("2"))); });
        QTest::newRow("moved elsewhere")
            << Action([](WatchedTree& t) { QVERIFY(moveFolder(t.root(), t.outside("moved"))); });
        QTest::newRow("a folder above it renamed") << Action([](WatchedTree& t) {
            QVERIFY(moveFolder(t.base() + QStringLiteral("/above"),
                               t.base() + QStringLiteral("/above2")));
            // The write goes to the folder's new path, which the watcher must not follow.
            WatchedTree::writeAt(t.base() + QStringLiteral("/above2/watched/late.jpg"), "x");
        });
    }

    void streamEndsWithTheFolder() {
        QFETCH_GLOBAL(Backend, backend);
        QFETCH(Action, action);
        WatchedTree tree(backend);
        tree.create({"a.jpg", "s/b.jpg"});
        QSignalSpy finished(tree.start(), &DirectoryWatcher::finished);
        DebugCapture debug;
        // Same early return as in reportsFollowTheDisk: a QVERIFY that fails inside the action
        // only leaves the lambda.
        action(tree);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
        QCOMPARE(finished.first().first().value<DirectoryWatcher::EndReason>(),
                 DirectoryWatcher::EndReason::FolderGone);
        QVERIFY(!tree.watcher()->isWatching());
        QVERIFY(debug.contains(QStringLiteral("stopped watching")));

        // Nothing more, even when the folder comes back with files in it.
        tree.write("again.jpg");
        tree.write("s/again.jpg");
        QTest::qWait(500);
        QCOMPARE(tree.reports(), QStringList());
        // The end of the watch is signalled once only, even after the folder comes back.
        QCOMPARE(finished.size(), 1);
    }

    void unlistableFolderEndsAtOnce_data() {
        QTest::addColumn<QString>("folder");
        // A path that does not exist, and a path that is a regular file made by create.
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("a file") << QStringLiteral("file.jpg");
    }

    void unlistableFolderEndsAtOnce() {
        QFETCH_GLOBAL(Backend, backend);
        QFETCH(QString, folder);
        WatchedTree tree(backend);
        tree.create({"file.jpg"});
        DebugCapture debug;
        DirectoryWatcher* watcher = tree.start(tree.path(folder));
        // The failure is known during construction, but finished is only signalled later, as the
        // next comment explains.
        QVERIFY(!watcher->isWatching());
        // Signalled from the event loop, so a subscriber connected after construction hears it.
        QSignalSpy finished(watcher, &DirectoryWatcher::finished);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
        QCOMPARE(finished.first().first().value<DirectoryWatcher::EndReason>(),
                 DirectoryWatcher::EndReason::ListingFailed);
        QVERIFY(debug.contains(QStringLiteral("stopped watching")));
    }

    void handlerWithNestedEventLoopGetsOneReportAtATime() {
        QFETCH_GLOBAL(Backend, backend);
        WatchedTree tree(backend);
        DirectoryWatcher* watcher = tree.start();
        // A handler that opens a modal dialog runs a nested event loop; the next report must
        // wait until it returns.
        bool inside = false;
        bool overlapped = false;
        int handled = 0;
        // The handler notes any call that begins while an earlier one is still inside its nested
        // loop.
        QObject::connect(watcher, &DirectoryWatcher::fileAdded, watcher, [&](const QString&) {
            if (inside)
                overlapped = true;
            inside = true;
            QEventLoop loop;
            // Each handler spends 150 ms in a nested event loop, so the later files' reports are
            // ready while it runs.
            QTimer::singleShot(150, &loop, &QEventLoop::quit);
            loop.exec();
            inside = false;
            ++handled;
        });
        tree.write("1.jpg");
        tree.write("2.jpg");
        tree.write("3.jpg");
        QTRY_COMPARE_WITH_TIMEOUT(handled, 3, kTimeoutMs);
        QVERIFY(!overlapped);
        // A fourth file after the first three checks that delivery still goes on once the queue
        // has drained.
        tree.write("4.jpg");
        QTRY_COMPARE_WITH_TIMEOUT(handled, 4, kTimeoutMs);
        QVERIFY(!overlapped);
    }

    void watcherDeletedByItsHandler() {
        QFETCH_GLOBAL(Backend, backend);
        QTemporaryDir dir;
        // QPointer becomes null when the watcher is deleted, which is what the wait below looks
        // for. Nothing else owns this watcher.
        QPointer<DirectoryWatcher> watcher;
        DirectoryWatcher::Options options;
        options.backend = backend;
        watcher = new DirectoryWatcher(dir.path(), options);
        int reports = 0;
        QObject::connect(watcher, &DirectoryWatcher::fileAdded, watcher, [&](const QString&) {
            ++reports;
            // The handler deletes the watcher that is emitting the signal.
            delete watcher.data();
        });
        for (int i = 0; i < 3; ++i)
            WatchedTree::writeAt(dir.filePath(QStringLiteral("%1.jpg").arg(i)), "x");
        QTRY_VERIFY_WITH_TIMEOUT(watcher.isNull(), kTimeoutMs);
        // The extra wait gives the other two files time to be reported. reports staying at 1 shows
        // that nothing was delivered after the deletion.
        QTest::qWait(300);
        QCOMPARE(reports, 1);
    }
};

// QTEST_MAIN makes the QApplication and runs every slot, each once for every global row.
QTEST_MAIN(TestDirectoryWatcher)
#include "test_directory_watcher.moc"
