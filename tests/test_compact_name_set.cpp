#include "platform/watcher/compact_name_set.h"

#include <QByteArray>
#include <QSet>
#include <QtTest>

// The set is checked against QSet through growth, removals (which leave marks in the table and
// dead bytes in the buffer until it is rebuilt) and insertions that reuse marked slots.
class TestCompactNameSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void agreesWithAHashSetThroughGrowthAndRemoval() {
        CompactNameSet set;
        QSet<QByteArray> reference;
        const auto name = [](int i) {
            // Lengths from 1 to about 300 bytes, bytes beyond ASCII included.
            QByteArray result = "IMG_" + QByteArray::number(i);
            if (i % 7 == 0)
                result += QByteArray(i % 300, char(0xC3));
            return result;
        };
        const auto checkAll = [&](int upTo) {
            for (int i = 0; i < upTo; ++i) {
                if (set.contains(name(i)) != reference.contains(name(i)))
                    return false;
            }
            QSet<QByteArray> listed;
            set.forEach([&](QByteArrayView n) { listed.insert(n.toByteArray()); });
            return listed == reference && set.size() == reference.size();
        };

        for (int i = 0; i < 20000; ++i) {
            QCOMPARE(set.insert(name(i)), true);
            reference.insert(name(i));
        }
        QCOMPARE(set.insert(name(5)), false);
        QVERIFY(checkAll(20000));

        // Remove most, so the buffer is rebuilt on the way.
        for (int i = 0; i < 20000; ++i) {
            if (i % 5 != 0) {
                QCOMPARE(set.remove(name(i)), true);
                reference.remove(name(i));
            }
        }
        QCOMPARE(set.remove(name(1)), false);
        QVERIFY(checkAll(20000));

        // Names come back into slots marked as removed.
        for (int i = 0; i < 20000; i += 3) {
            QCOMPARE(set.insert(name(i)), !reference.contains(name(i)));
            reference.insert(name(i));
        }
        set.squeeze();
        QVERIFY(checkAll(20000));

        for (const QByteArray& n : QSet<QByteArray>(reference))
            QVERIFY(set.remove(n));
        QVERIFY(set.isEmpty());
        QVERIFY(!set.contains(name(0)));
        QVERIFY(set.insert(name(0)));
        QVERIFY(set.contains(name(0)));
    }
};

QTEST_MAIN(TestCompactNameSet)
#include "test_compact_name_set.moc"
