#pragma once

#include "platform/watcher/compact_name_set.h"

#include <QByteArray>

#include <map>

// The files a directory watcher knows, by folder (relative to the watched folder, "" for the
// watched folder itself, '/' between parts, in the file system's own encoding). A folder's
// names share one compact set, so a path's folder part is stored once.
class KnownFiles {
public:
    bool contains(const QByteArray& folder, QByteArrayView name) const;
    bool insert(const QByteArray& folder, QByteArrayView name);
    bool remove(const QByteArray& folder, QByteArrayView name);
    // Replaces nothing: adds every name of a listed folder at once.
    void insertListing(const QByteArray& folder, const std::vector<QByteArray>& names);
    void clear() { m_folders.clear(); }
    int size() const;

    // The names known directly in the folder, or nullptr.
    const CompactNameSet* namesIn(const QByteArray& folder) const;

    // Calls f(folder, name) for every file in the folder and the folders below it. The set
    // must not change meanwhile.
    template <typename F>
    void forEachUnder(const QByteArray& folder, F&& f) const {
        if (folder.isEmpty()) {
            for (const auto& [path, names] : m_folders)
                names.forEach([&](QByteArrayView name) { f(path, name); });
            return;
        }
        if (const auto it = m_folders.find(folder); it != m_folders.end())
            it->second.forEach([&](QByteArrayView name) { f(it->first, name); });
        const QByteArray prefix = folder + '/';
        for (auto it = m_folders.lower_bound(prefix);
             it != m_folders.end() && it->first.startsWith(prefix); ++it)
            it->second.forEach([&](QByteArrayView name) { f(it->first, name); });
    }

private:
    std::map<QByteArray, CompactNameSet> m_folders;
};
