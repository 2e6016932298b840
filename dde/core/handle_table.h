#pragma once
// The tables that turn the handles of ddeml.h into the objects of one instance. A handle is a
// value, never a pointer: it names its instance, the kind of object, a slot and the slot's
// generation, which changes whenever the slot's object goes. A stale handle (its object freed,
// the slot maybe reused since), a forged one or one of another kind or instance finds nothing;
// nothing is dereferenced before the table said yes.

#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "dde/core/dde_bounds.h"
#include "dde/ddeml.h"

namespace dde {

static_assert(sizeof(std::uintptr_t) == 8, "a handle holds 32 bits of instance id and 32 more");

enum class HandleKind : std::uint32_t { String = 1, Data = 2, Conversation = 3, List = 0 };

// instance id (32 bits) | kind (2) | generation (10) | slot (20). Instance 0 is never made, so
// no handle is null, nor equal to a small number a callback returns as its answer.
struct HandleParts {
    DWORD instance;
    HandleKind kind;
    std::uint32_t generation;
    std::uint32_t slot;
};

inline constexpr int kSlotBits = kObjectSlotBits;
inline constexpr int kGenerationBits = 10;
inline constexpr std::uint32_t kMaxSlots = 1U << kSlotBits;
inline constexpr std::uint32_t kGenerationMask = (1U << kGenerationBits) - 1;

constexpr std::uintptr_t EncodeHandle(const HandleParts& parts)
{
    return std::uintptr_t(parts.instance) << 32
           | std::uintptr_t(std::uint32_t(parts.kind) & 3U) << (kSlotBits + kGenerationBits)
           | std::uintptr_t(parts.generation & kGenerationMask) << kSlotBits
           | std::uintptr_t(parts.slot & (kMaxSlots - 1));
}

constexpr HandleParts DecodeHandle(std::uintptr_t value)
{
    return {DWORD(value >> 32), HandleKind((value >> (kSlotBits + kGenerationBits)) & 3U),
            std::uint32_t(value >> kSlotBits) & kGenerationMask,
            std::uint32_t(value) & (kMaxSlots - 1)};
}

// The instance a handle names, without asking whether it exists.
template<typename Handle> DWORD InstanceIdOf(Handle handle)
{
    return DecodeHandle(reinterpret_cast<std::uintptr_t>(handle)).instance;
}

// Generations run 1 … 1023 and on again from 1: 0 is never valid, so a slot's first handle is
// not the value of a forger who guesses zeros. A stale handle is taken for a new object only
// after its slot has been reused 1023 times; freed slots are reused oldest first, so that takes
// as many frees as the table has free slots, times 1023.
constexpr std::uint32_t NextGeneration(std::uint32_t generation)
{
    return (generation & kGenerationMask) == kGenerationMask ? 1 : generation + 1;
}

// Owns the objects of one kind of one instance; Handle is the opaque pointer type of ddeml.h.
template<typename T, typename Handle> class HandleTable {
public:
    HandleTable(DWORD instance, HandleKind kind) : m_instance(instance), m_kind(kind) { }

    // More than kMaxSlots objects at once is treated as the memory running out.
    Handle add(std::unique_ptr<T> object)
    {
        std::uint32_t slot;
        if (!m_free.empty()) {
            slot = m_free.front();
            m_free.pop_front();
        } else {
            if (m_slots.size() == kMaxSlots)
                throw std::bad_alloc();
            slot = std::uint32_t(m_slots.size());
            m_slots.push_back({1, nullptr});
        }
        Slot& entry = m_slots[slot];
        entry.object = std::move(object);
        return reinterpret_cast<Handle>(EncodeHandle({m_instance, m_kind, entry.generation, slot}));
    }

    // The object, or null for anything this table did not hand out or has taken back.
    T* find(Handle handle) const
    {
        const HandleParts parts = DecodeHandle(reinterpret_cast<std::uintptr_t>(handle));
        if (parts.instance != m_instance || parts.kind != m_kind || parts.slot >= m_slots.size())
            return nullptr;
        const Slot& entry = m_slots[parts.slot];
        return entry.generation == parts.generation ? entry.object.get() : nullptr;
    }

    // Out of the table, which refuses the handle from now on; null when find would be.
    std::unique_ptr<T> take(Handle handle)
    {
        if (find(handle) == nullptr)
            return nullptr;
        const std::uint32_t slot = DecodeHandle(reinterpret_cast<std::uintptr_t>(handle)).slot;
        Slot& entry = m_slots[slot];
        // The freed handle is refused from now on; the slot's next object gets the new value.
        entry.generation = NextGeneration(entry.generation);
        m_free.push_back(slot);
        return std::move(entry.object);
    }

    std::size_t size() const { return m_slots.size() - m_free.size(); }

    // Each object in slot order; fn must not add or take.
    template<typename Fn> void forEach(Fn&& fn) const
    {
        for (const Slot& entry : m_slots) {
            if (entry.object)
                fn(*entry.object);
        }
    }

private:
    struct Slot {
        std::uint32_t generation;
        std::unique_ptr<T> object;
    };
    DWORD m_instance;
    HandleKind m_kind;
    std::vector<Slot> m_slots;
    std::deque<std::uint32_t> m_free;
};

}  // namespace dde
