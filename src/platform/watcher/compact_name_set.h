#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <vector>

// A set of file names held compactly, for folders with many thousands of files: the names sit
// one after another in a single byte buffer (each behind a two-byte length) and are found
// through an open-addressing table of offsets into it. About 25 bytes per 15-byte name, where a
// hash set of strings needs several times that.
class CompactNameSet {
public:
    bool contains(QByteArrayView name) const;
    // False when the name was already there.
    bool insert(QByteArrayView name);
    // False when the name was not there.
    bool remove(QByteArrayView name);

    int size() const { return static_cast<int>(m_count); }
    bool isEmpty() const { return m_count == 0; }
    // Gives back spare capacity (after a large listing).
    void squeeze();

    // Calls f(QByteArrayView) for every name, in no particular order. The set must not change
    // meanwhile.
    template <typename F>
    void forEach(F&& f) const {
        for (const std::uint32_t slot : m_slots) {
            if (slot != kEmpty && slot != kRemoved)
                f(nameAt(slot - 1));
        }
    }

private:
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kRemoved = UINT32_MAX;

    QByteArrayView nameAt(std::uint32_t offset) const;
    // The slot holding the name, or the empty slot where it would go.
    std::size_t findSlot(QByteArrayView name, std::size_t hash) const;
    void rebuild(std::size_t slotCount);

    std::vector<char> m_bytes;
    // Offset of a name in m_bytes plus one; kEmpty and kRemoved mark free slots.
    std::vector<std::uint32_t> m_slots;
    std::uint32_t m_count = 0;
    std::uint32_t m_removedSlots = 0;
    std::size_t m_deadBytes = 0;
};
