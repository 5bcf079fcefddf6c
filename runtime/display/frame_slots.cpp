// The frame slots and their handoff between the producer and the presenter.
// Slot states move only along free→filling→ready→shown→free (and ready→filling, ready→free); every move
// out of a state the other thread may also move is a compare-and-swap, so neither side ever loses a race
// silently.
#include "display/frame_slots.h"

#include <cstdlib>

namespace zantrel {

// Passes finished frames from one producer thread to one presenter thread without either waiting
// for the other. The producer takes a slot, sizes its buffer, writes the pixels, then either
// publishes the slot or releases it. The presenter claims the highest-numbered ready frame and
// frees older ones, so frames that come too fast are skipped, not queued. Ownership lies in each
// slot's state: its release store publishes the relaxed writes made before it, and the acquire
// loads on the other side pick them up.
frame_slot frame_slots[frame_slot_count];
std::atomic<uint64_t> next_frame_number{1};
// Last number published or released, which the display handler compares with the number it
// presented last.
std::atomic<uint64_t> latest_frame_number{0};

// Frees the buffers whatever state the slots are in, so neither thread may be using one during the
// call.
void frame_slots_reset() {
    for (frame_slot& slot : frame_slots) {
        std::free(slot.frame_pixels.load(std::memory_order_relaxed));
        slot.frame_pixels.store(nullptr, std::memory_order_relaxed);
        slot.width.store(0, std::memory_order_relaxed);
        slot.height.store(0, std::memory_order_relaxed);
        slot.capacity.store(0, std::memory_order_relaxed);
        slot.frame_number.store(0, std::memory_order_relaxed);
        slot.state.store(slot_free, std::memory_order_release);
    }
    // Starting at 1 keeps 0 below every issued number, which take_newest_frame relies on when
    // nothing is shown.
    next_frame_number.store(1, std::memory_order_relaxed);
    latest_frame_number.store(0, std::memory_order_release);
}

int take_slot_for_filling() {
    for (;;) {
        int choice = no_slot;
        int32_t seen = 0;
        // The next number is above every number already issued, so any ready frame passes the
        // first comparison.
        uint64_t oldest = next_frame_number.load(std::memory_order_relaxed);
        for (int i = 0; i < frame_slot_count; ++i) {
            if (frame_slots[i].state.load(std::memory_order_acquire) != slot_ready) continue;
            uint64_t number = frame_slots[i].frame_number.load(std::memory_order_relaxed);
            if (number < oldest) {
                oldest = number;
                choice = i;
                seen = slot_ready;
            }
        }
        // A free slot always wins over recycling a finished frame; the highest-indexed one is taken.
        for (int i = 0; i < frame_slot_count; ++i) {
            if (frame_slots[i].state.load(std::memory_order_acquire) == slot_free) {
                choice = i;
                seen = slot_free;
            }
        }
        // Slots being filled or shown are never candidates.
        if (choice == no_slot) return no_slot;
        // The presenter may take or drop a ready slot between the scan and here; then choose again.
        if (frame_slots[choice].state.compare_exchange_strong(seen, slot_filling,
                                                              std::memory_order_acq_rel)) {
            // With 5 shown and 6 and 7 ready, the slot of 6 is refilled as frame 8 and 6 is never
            // shown.
            uint64_t number = next_frame_number.fetch_add(1, std::memory_order_relaxed);
            frame_slots[choice].frame_number.store(number, std::memory_order_relaxed);
            return choice;
        }
    }
}

void publish_filled_slot(int slot) {
    uint64_t number = frame_slots[slot].frame_number.load(std::memory_order_relaxed);
    frame_slots[slot].state.store(slot_ready, std::memory_order_release);
    // Stored after the state, so a thread that acquires this number also sees the slot as ready.
    latest_frame_number.store(number, std::memory_order_release);
}

void release_filled_slot(int slot) {
    if (frame_slots[slot].state.load(std::memory_order_relaxed) != slot_filling) return;
    uint64_t number = frame_slots[slot].frame_number.load(std::memory_order_relaxed);
    // The number advances although no frame was made, so the display handler finds it changed and
    // redraws the frame on show.
    latest_frame_number.store(number, std::memory_order_release);
    frame_slots[slot].state.store(slot_free, std::memory_order_release);
}

bool size_slot_buffer(int slot, int32_t width, int32_t height) {
    frame_slot& s = frame_slots[slot];
    int64_t bytes = int64_t(width) * height * 4;
    // Capacity is a 32-bit byte count: 32768 × 16384 pixels need 2^31 bytes, one too many, and are
    // refused with the old buffer kept.
    if (width <= 0 || height <= 0 || bytes > INT32_MAX) return false;
    if (s.capacity.load(std::memory_order_relaxed) < bytes ||
        !s.frame_pixels.load(std::memory_order_relaxed)) {
        // Growing discards the old pixels. If malloc then fails, capacity 0 makes the next call
        // allocate again.
        std::free(s.frame_pixels.load(std::memory_order_relaxed));
        auto* pixels = static_cast<uint32_t*>(std::malloc(size_t(bytes)));
        s.frame_pixels.store(pixels, std::memory_order_relaxed);
        s.capacity.store(pixels ? int32_t(bytes) : 0, std::memory_order_relaxed);
        if (!pixels) return false;
    }
    s.width.store(width, std::memory_order_relaxed);
    s.height.store(height, std::memory_order_relaxed);
    return true;
}

// Only looks and claims nothing: the presenter may show or free the slot right afterwards. Passing
// no_slot excludes none.
int newest_finished_slot(int except_slot) {
    int newest = no_slot;
    uint64_t best = 0;
    for (int i = 0; i < frame_slot_count; ++i) {
        if (i == except_slot) continue;
        int32_t state = frame_slots[i].state.load(std::memory_order_acquire);
        if (state != slot_ready && state != slot_shown) continue;
        uint64_t number = frame_slots[i].frame_number.load(std::memory_order_relaxed);
        if (newest == no_slot || number > best) {
            newest = i;
            best = number;
        }
    }
    return newest;
}

taken_frame take_newest_frame() {
    for (;;) {
        int shown = no_slot;
        for (int i = 0; i < frame_slot_count; ++i)
            if (frame_slots[i].state.load(std::memory_order_acquire) == slot_shown) shown = i;
        // Ready frames numbered below the shown one are ignored, so the picture never steps back.
        uint64_t base =
            shown == no_slot ? 0 : frame_slots[shown].frame_number.load(std::memory_order_relaxed);

        int newest = no_slot;
        uint64_t best = base;
        for (int i = 0; i < frame_slot_count; ++i) {
            if (frame_slots[i].state.load(std::memory_order_acquire) != slot_ready) continue;
            uint64_t number = frame_slots[i].frame_number.load(std::memory_order_relaxed);
            if (number > best) {
                best = number;
                newest = i;
            }
        }
        if (newest == no_slot) return {shown, false};

        // Claim the newest first, so that a lost race with the producer leaves the old frame on show.
        int32_t expected = slot_ready;
        if (!frame_slots[newest].state.compare_exchange_strong(expected, slot_shown,
                                                               std::memory_order_acq_rel))
            continue;
        // Read again after the claim, because the producer may have refilled and republished the
        // slot since the scan.
        uint64_t taken = frame_slots[newest].frame_number.load(std::memory_order_relaxed);
        for (int i = 0; i < frame_slot_count; ++i) {
            if (i == newest) continue;
            int32_t state = frame_slots[i].state.load(std::memory_order_acquire);
            if (state != slot_ready && state != slot_shown) continue;
            // A frame published since the scan has a higher number and stays ready for the next
            // call.
            if (frame_slots[i].frame_number.load(std::memory_order_relaxed) >= taken) continue;
            // Only this thread leaves slot_shown; a ready slot may be recycled by the producer meanwhile.
            frame_slots[i].state.compare_exchange_strong(state, slot_free, std::memory_order_acq_rel);
        }
        return {newest, true};
    }
}

} // namespace zantrel
