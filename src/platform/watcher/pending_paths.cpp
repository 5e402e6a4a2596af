/*
 * Keeps pending paths in a list ordered by deadline, with a hash from each path to its list node
 * so touching finds and moves its entry without a search.
 */
#include "platform/watcher/pending_paths.h"

void PendingPaths::touch(const QByteArray& path, qint64 deadline) {
    const auto found = m_index.constFind(path);
    if (found != m_index.cend()) {
        const auto entry = found.value();
        entry->deadline = deadline;
        // splice relinks the node without copying it, so the iterator kept in m_index stays valid.
        m_order.splice(m_order.end(), m_order, entry);
        return;
    }
    m_order.push_back(Entry{path, deadline});
    m_index.insert(path, std::prev(m_order.end()));
}

std::optional<QByteArray> PendingPaths::takeDue(qint64 now) {
    if (m_order.empty() || m_order.front().deadline > now)
        return std::nullopt;
    QByteArray path = std::move(m_order.front().path);
    m_order.pop_front();
    m_index.remove(path);
    return path;
}

void PendingPaths::clear() {
    m_order.clear();
    m_index.clear();
}
