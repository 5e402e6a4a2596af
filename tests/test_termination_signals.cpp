#include "platform/termination_signals.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <thread>

// The handlers run in this process: every signal here is raised on purpose, and a handler that
// failed to catch one would end the test run.
class TestTerminationSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // As a process normally starts; one started under nohup would ignore SIGHUP.
        for (const int number : {SIGTERM, SIGINT, SIGHUP})
            std::signal(number, SIG_DFL);
    }

    void signalArrivesOnThisThread_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fromAnotherThread");
        QTest::newRow("SIGTERM") << SIGTERM << QStringLiteral("SIGTERM") << false;
        QTest::newRow("SIGINT") << SIGINT << QStringLiteral("SIGINT") << false;
        QTest::newRow("SIGHUP") << SIGHUP << QStringLiteral("SIGHUP") << false;
        QTest::newRow("SIGTERM caught on another thread")
            << SIGTERM << QStringLiteral("SIGTERM") << true;
    }

    void signalArrivesOnThisThread() {
        QFETCH(int, number);
        QFETCH(QString, name);
        QFETCH(bool, fromAnotherThread);
        TerminationSignals termination;
        QVERIFY(termination.isInstalled());
        QThread* receivedOn = nullptr;
        QStringList names;
        connect(&termination, &TerminationSignals::received, this, [&](const QString& received) {
            names << received;
            receivedOn = QThread::currentThread();
        });
        // raise() delivers to the calling thread, whose handler then runs there.
        if (fromAnotherThread)
            std::thread([number] { std::raise(number); }).join();
        else
            std::raise(number);
        QTRY_COMPARE(names, QStringList{name});
        QCOMPARE(receivedOn, QThread::currentThread());
    }

    void floodNeitherBlocksNorDeafens() {
        TerminationSignals termination;
        QSignalSpy received(&termination, &TerminationSignals::received);
        // Far more than the socket pair holds: a handler that waited for room would never return.
        for (int i = 0; i < 100000; ++i)
            std::raise(i % 2 == 0 ? SIGTERM : SIGHUP);
        QTRY_VERIFY(!received.isEmpty());
        QCOMPARE(received.first().first().toString(), QStringLiteral("SIGTERM"));
        // Everything kept was read in that one turn of the event loop; the next one arrives too.
        received.clear();
        std::raise(SIGINT);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), QStringLiteral("SIGINT"));
    }

    void onlyOneObjectHandlesThem() {
        TerminationSignals first;
        TerminationSignals second;
        QVERIFY(first.isInstalled());
        QVERIFY(!second.isInstalled());
        QSignalSpy toFirst(&first, &TerminationSignals::received);
        QSignalSpy toSecond(&second, &TerminationSignals::received);
        std::raise(SIGINT);
        QTRY_COMPARE(toFirst.size(), 1);
        QCOMPARE(toSecond.size(), 0);
    }

    void signalsAfterTheObjectAreIgnored() {
        { TerminationSignals termination; }
        // The process lives on: the test goes on to its next line.
        std::raise(SIGTERM);
        std::raise(SIGHUP);
        std::raise(SIGINT);

        // Nor does a later object hear of them.
        TerminationSignals later;
        QVERIFY(later.isInstalled());
        QSignalSpy received(&later, &TerminationSignals::received);
        std::raise(SIGINT);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), QStringLiteral("SIGINT"));
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "test_termination_signals.moc"
