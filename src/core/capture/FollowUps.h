#pragma once

#include "core/frame/EtherFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace provix {

// Frames to send the moment a device's awaited frame arrives, before the client that asked for them
// has seen it: the next segment of a stop-and-wait transfer goes out without the round trip through
// the client. One per device and awaited frame; its frame goes to the device whose frame sets it off.
//
// Everything is allocated at construction, so the capture helper can keep it under its system call
// filter; a frame's memory is touched only once a follow-up uses it.
class FollowUps {
public:
    explicit FollowUps(std::size_t capacity);

    struct Due {
        const std::uint8_t* frame;  // kFrameSize bytes, valid until Release
        std::uint32_t token;
        std::uint32_t slot;
    };

    // Replaces the follow-up of the frame's destination on the same awaited fields. False when the
    // table is full: the client then sends the frame itself once it sees the awaited one.
    bool Arm(int owner, std::uint32_t token, const AwaitedFields& awaited,
             std::span<const std::uint8_t, kFrameSize> frame);
    // Drops the device's follow-ups: its client sent the device a frame of its own, so an armed one
    // would come after it and out of turn.
    void Clear(const std::uint8_t* device_mac);
    // Drops every follow-up of a client that went away.
    void ClearOwner(int owner);
    // The follow-up `received` sets off, taken out of the table; its frame stays valid until it is
    // released. A frame shorter than the awaited fields sets off nothing.
    bool Take(std::span<const std::uint8_t> received, Due& due);
    void Release(const Due& due);

    std::size_t Count() const { return index.size(); }

private:
    struct Slot {
        std::uint32_t token = 0;
        int owner = -1;
    };
    struct Entry {
        std::uint64_t device;
        std::uint64_t awaited;
        std::uint32_t slot;
    };

    std::vector<Entry>::iterator Find(std::uint64_t device, std::uint64_t awaited);

    std::vector<Slot> slots;
    std::unique_ptr<std::uint8_t[]> frames;  // kFrameSize bytes per slot, left unset until used
    std::vector<std::uint32_t> free_slots;
    std::vector<Entry> index;  // sorted by device and awaited fields; its capacity is reserved
};

}  // namespace provix
