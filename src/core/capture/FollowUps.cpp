/*
 * Holds frames in a fixed number of slots until a frame with awaited header bytes comes in from
 * their device. An index sorted by (device address, awaited bytes) is searched by binary search.
 * Each index entry names a slot, whose frame sits in one flat buffer beside its token and owner.
 * Arm adds or replaces an entry, Take removes the matching one and hands its frame out, and
 * Release frees the slot.
 */
#include "core/capture/FollowUps.h"

#include <algorithm>
#include <cstring>

namespace provix {
namespace {

// Packs the awaited bytes big-endian into one number: the bytes 01 02 03 give 0x010203.
std::uint64_t FieldsNumber(const std::uint8_t* fields) {
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < std::tuple_size_v<AwaitedFields>; ++i) {
        number = number << 8 | fields[i];
    }
    return number;
}

}  // namespace

FollowUps::FollowUps(std::size_t capacity)
    : slots(capacity), frames(new std::uint8_t[capacity * kFrameSize]) {
    free_slots.reserve(capacity);
    // Pushed from the top down, so back() hands out slot 0 first: a capacity of 3 gives [2, 1, 0].
    for (std::size_t i = capacity; i-- > 0;) {
        free_slots.push_back(static_cast<std::uint32_t>(i));
    }
    index.reserve(capacity);
}

std::vector<FollowUps::Entry>::iterator FollowUps::Find(std::uint64_t device, std::uint64_t awaited) {
    return std::lower_bound(index.begin(), index.end(), std::pair{device, awaited},
                            [](const Entry& e, const auto& key) {
                                return std::pair{e.device, e.awaited} < key;
                            });
}

bool FollowUps::Arm(int owner, std::uint32_t token, const AwaitedFields& awaited,
                    std::span<const std::uint8_t, kFrameSize> frame) {
    const std::uint64_t device = MacNumber(frame.data() + kOffDstMac);
    const std::uint64_t fields = FieldsNumber(awaited.data());
    auto at = Find(device, fields);
    // The same key again reuses its slot and replaces its frame, token and owner; a new key fails
    // only when every slot is in use.
    if (at == index.end() || at->device != device || at->awaited != fields) {
        if (free_slots.empty()) {
            return false;
        }
        at = index.insert(at, Entry{device, fields, free_slots.back()});
        free_slots.pop_back();
    }
    Slot& slot = slots[at->slot];
    std::memcpy(frames.get() + std::size_t{at->slot} * kFrameSize, frame.data(), kFrameSize);
    slot.token = token;
    slot.owner = owner;
    return true;
}

void FollowUps::Clear(const std::uint8_t* device_mac) {
    const std::uint64_t device = MacNumber(device_mac);
    // Awaited 0 is the smallest key for a device, so this finds its first entry, and all its
    // entries follow it.
    const auto first = Find(device, 0);
    auto last = first;
    while (last != index.end() && last->device == device) {
        free_slots.push_back(last->slot);
        ++last;
    }
    index.erase(first, last);
}

void FollowUps::ClearOwner(int owner) {
    const auto kept = std::remove_if(index.begin(), index.end(), [&](const Entry& e) {
        if (slots[e.slot].owner != owner) {
            return false;
        }
        free_slots.push_back(e.slot);
        return true;
    });
    index.erase(kept, index.end());
}

bool FollowUps::Take(std::span<const std::uint8_t> received, Due& due) {
    if (index.empty() || received.size() < kOffTotal) {
        return false;
    }
    const std::uint64_t device = MacNumber(received.data() + kOffSrcMac);
    const std::uint64_t fields = FieldsNumber(received.data() + kOffEtherType);
    const auto at = Find(device, fields);
    if (at == index.end() || at->device != device || at->awaited != fields) {
        return false;
    }
    const Slot& slot = slots[at->slot];
    due = {frames.get() + std::size_t{at->slot} * kFrameSize, slot.token, at->slot};
    // Out of the index now, so a second copy of the awaited frame sets nothing off; the slot itself
    // stays taken until its frame has gone.
    index.erase(at);
    return true;
}

// Taken slots are no longer in the index, so Clear and ClearOwner never free them; only this call
// returns them.
void FollowUps::Release(const Due& due) {
    free_slots.push_back(due.slot);
}

}  // namespace provix
