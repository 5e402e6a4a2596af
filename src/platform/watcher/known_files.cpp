/*
 * Keeps known file names grouped per folder in an ordered map from folder path to a compact name
 * set. remove drops a folder's entry once its set empties, and insertListing adds none for an
 * empty listing, so namesIn then gives nullptr rather than an empty set.
 */
#include "platform/watcher/known_files.h"

bool KnownFiles::contains(const QByteArray& folder, QByteArrayView name) const {
    const auto it = m_folders.find(folder);
    return it != m_folders.end() && it->second.contains(name);
}

bool KnownFiles::insert(const QByteArray& folder, QByteArrayView name) {
    // Creates the folder's set on first use and returns what the set's own insert returns.
    return m_folders[folder].insert(name);
}

bool KnownFiles::remove(const QByteArray& folder, QByteArrayView name) {
    const auto it = m_folders.find(folder);
    if (it == m_folders.end() || !it->second.remove(name))
        return false;
    if (it->second.isEmpty())
        m_folders.erase(it);
    return true;
}

void KnownFiles::insertListing(const QByteArray& folder, const std::vector<QByteArray>& names) {
    if (names.empty())
        return;
    CompactNameSet& set = m_folders[folder];
    for (const QByteArray& name : names)
        set.insert(name);
    // Storage is shrunk once after the whole listing, not after every name.
    set.squeeze();
}

int KnownFiles::size() const {
    // Sums the sets' sizes, one step per folder held.
    int total = 0;
    for (const auto& entry : m_folders)
        total += entry.second.size();
    return total;
}

const CompactNameSet* KnownFiles::namesIn(const QByteArray& folder) const {
    const auto it = m_folders.find(folder);
    return it == m_folders.end() ? nullptr : &it->second;
}
