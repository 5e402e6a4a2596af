#pragma once

#include <QByteArray>
#include <QHash>

#include <list>
#include <optional>

// Paths waiting for their quiet period to end, in the order their deadlines fall. Every path
// waits the same time after its latest notification, so a touched path simply moves to the
// back; one timer set for the front serves them all.
class PendingPaths {
public:
    // Sets (or moves) the path's deadline.
    void touch(const QByteArray& path, qint64 deadline);
    bool isEmpty() const { return m_order.empty(); }
    qsizetype size() const { return qsizetype(m_order.size()); }
    // Deadline of the first path; only when not empty.
    qint64 firstDeadline() const { return m_order.front().deadline; }
    // Takes the first path out when its deadline is not after now.
    std::optional<QByteArray> takeDue(qint64 now);
    void clear();

private:
    struct Entry {
        QByteArray path;
        qint64 deadline;
    };
    std::list<Entry> m_order;
    QHash<QByteArray, std::list<Entry>::iterator> m_index;
};
