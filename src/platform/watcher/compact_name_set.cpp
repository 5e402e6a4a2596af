/*
 * Keeps a set of byte-string names in two vectors: each inserted name is appended to m_bytes
 * behind a little-endian two-byte length, and m_slots is a linear-probing hash table holding that
 * name's offset plus one, so that 0 can mark an empty slot and UINT32_MAX a removal. Every lookup
 * goes through findSlot. insert rebuilds the table once live plus removed slots would pass 70 %. A
 * removed name's bytes stay in m_bytes until rebuild copies out only the living names.
 */
#include "platform/watcher/compact_name_set.h"

#include <QHashFunctions>

#include <cstring>

namespace {

constexpr std::size_t kLengthBytes = 2;
constexpr std::size_t kMinimumSlots = 8;

std::size_t hashOf(QByteArrayView name) {
    return qHash(name, QHashSeed::globalSeed());
}

} // namespace

QByteArrayView CompactNameSet::nameAt(std::uint32_t offset) const {
    const auto* at = reinterpret_cast<const unsigned char*>(m_bytes.data() + offset);
    // Little-endian: the bytes 0x0f, 0x00 give a length of 15.
    const std::size_t length = std::size_t(at[0]) | (std::size_t(at[1]) << 8);
    return QByteArrayView(m_bytes.data() + offset + kLengthBytes, qsizetype(length));
}

std::size_t CompactNameSet::findSlot(QByteArrayView name, std::size_t hash) const {
    // The mask needs a power-of-two slot count; sizes start at 8 and only double.
    const std::size_t mask = m_slots.size() - 1;
    std::size_t index = hash & mask;
    // Probing goes on past a removal mark because the name may sit further along the chain; insert
    // then reuses the first mark. The loop ends because the load limit in insert always leaves an
    // empty slot.
    std::size_t firstRemoved = SIZE_MAX;
    while (true) {
        const std::uint32_t slot = m_slots[index];
        if (slot == kEmpty)
            return firstRemoved != SIZE_MAX ? firstRemoved : index;
        if (slot == kRemoved) {
            if (firstRemoved == SIZE_MAX)
                firstRemoved = index;
        } else if (nameAt(slot - 1) == name) {
            return index;
        }
        index = (index + 1) & mask;
    }
}

bool CompactNameSet::contains(QByteArrayView name) const {
    // Skips findSlot, whose table may then have no slots at all.
    if (m_count == 0)
        return false;
    const std::uint32_t slot = m_slots[findSlot(name, hashOf(name))];
    return slot != kEmpty && slot != kRemoved;
}

bool CompactNameSet::insert(QByteArrayView name) {
    // File names are at most a few hundred bytes on every system; longer ones cannot be stored
    // behind a two-byte length and cannot occur.
    Q_ASSERT(name.size() <= 0xffff);
    // With 8 slots, 5 names and no marks, (5+1)*10 = 60 > 56 triggers a rebuild, and (5+1)*2 = 12
    // > 8 grows it to 16. With 2 names and 3 marks, the size stays 8 and only the marks are
    // cleared.
    if ((m_count + m_removedSlots + 1) * 10 > m_slots.size() * 7) {
        // Full of names or of removal marks: rebuild, growing only when the names need it.
        std::size_t slotCount = std::max(kMinimumSlots, m_slots.size());
        while ((m_count + 1) * 2 > slotCount)
            slotCount *= 2;
        rebuild(slotCount);
    }
    const std::size_t index = findSlot(name, hashOf(name));
    const std::uint32_t slot = m_slots[index];
    if (slot != kEmpty && slot != kRemoved)
        return false;
    if (slot == kRemoved)
        --m_removedSlots;

    const std::size_t offset = m_bytes.size();
    const auto length = std::size_t(name.size());
    m_bytes.resize(offset + kLengthBytes + length);
    m_bytes[offset] = char(length & 0xff);
    m_bytes[offset + 1] = char((length >> 8) & 0xff);
    // An empty name's view may carry a null pointer, which memcpy must not get.
    if (length > 0)
        std::memcpy(m_bytes.data() + offset + kLengthBytes, name.data(), length);
    // Plus one keeps offset 0 apart from kEmpty.
    m_slots[index] = std::uint32_t(offset) + 1;
    ++m_count;
    return true;
}

bool CompactNameSet::remove(QByteArrayView name) {
    if (m_count == 0)
        return false;
    const std::size_t index = findSlot(name, hashOf(name));
    const std::uint32_t slot = m_slots[index];
    if (slot == kEmpty || slot == kRemoved)
        return false;
    // The bytes stay in the buffer and are only counted as dead.
    m_deadBytes += kLengthBytes + std::size_t(name.size());
    // A removal mark rather than kEmpty, so probes for names placed after this one still reach
    // them.
    m_slots[index] = kRemoved;
    ++m_removedSlots;
    --m_count;
    // 10000 dead bytes in a 15000-byte buffer trigger compaction; 3000 dead bytes never do,
    // whatever the buffer size.
    if (m_count == 0) {
        m_bytes = {};
        m_slots = {};
        m_removedSlots = 0;
        m_deadBytes = 0;
    } else if (m_deadBytes > 4096 && m_deadBytes * 2 > m_bytes.size()) {
        // Mostly names that are gone: copy the living ones into a fresh buffer.
        rebuild(m_slots.size());
    }
    return true;
}

void CompactNameSet::squeeze() {
    // Only the byte buffer shrinks; the slot table keeps its size.
    m_bytes.shrink_to_fit();
}

// slotCount must be a power of two above the live count. Live names are reinserted in old slot
// order, so the dead bytes and removal marks are dropped.
void CompactNameSet::rebuild(std::size_t slotCount) {
    std::vector<char> oldBytes;
    oldBytes.swap(m_bytes);
    std::vector<std::uint32_t> oldSlots(slotCount, kEmpty);
    oldSlots.swap(m_slots);
    m_count = 0;
    m_removedSlots = 0;
    m_deadBytes = 0;

    std::vector<char> live;
    live.reserve(oldBytes.size());
    m_bytes.swap(live);
    for (const std::uint32_t slot : oldSlots) {
        if (slot == kEmpty || slot == kRemoved)
            continue;
        const auto* at = reinterpret_cast<const unsigned char*>(oldBytes.data() + slot - 1);
        const std::size_t length = std::size_t(at[0]) | (std::size_t(at[1]) << 8);
        const QByteArrayView name(oldBytes.data() + slot - 1 + kLengthBytes, qsizetype(length));
        // The names are distinct, so this always lands on an empty slot of the new table.
        const std::size_t index = findSlot(name, hashOf(name));
        const std::size_t offset = m_bytes.size();
        m_bytes.insert(m_bytes.end(), oldBytes.data() + slot - 1,
                       oldBytes.data() + slot - 1 + kLengthBytes + length);
        m_slots[index] = std::uint32_t(offset) + 1;
        ++m_count;
    }
}
