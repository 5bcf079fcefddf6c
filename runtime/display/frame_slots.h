// The three frame slots through which finished frames pass from the producer (housekeeping thread) to
// the presenter (window thread), and the frame numbers that order them by age. No lock: every state
// change is a compare-and-swap along the allowed transitions.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel {

constexpr int32_t slot_free = 1;    // may be taken by the producer
constexpr int32_t slot_filling = 2; // the producer is writing into it
constexpr int32_t slot_ready = 3;   // holds a finished frame not yet shown
constexpr int32_t slot_shown = 4;   // holds the frame the window currently shows

constexpr int frame_slot_count = 3;
constexpr int no_slot = -1;

struct frame_slot {
    std::atomic<int32_t> state{slot_free};
    std::atomic<uint64_t> frame_number{0};
    // The fields below change only while the producer holds the slot in slot_filling; the release store
    // of slot_ready publishes them together with the pixels.
    std::atomic<uint32_t*> frame_pixels{nullptr};
    std::atomic<int32_t> width{0};
    std::atomic<int32_t> height{0};
    std::atomic<int32_t> capacity{0}; // bytes allocated at frame_pixels
};

extern frame_slot frame_slots[frame_slot_count];
extern std::atomic<uint64_t> next_frame_number;
extern std::atomic<uint64_t> latest_frame_number;

// Start-up: every slot free, frame number 0, no buffer, zero sizes; frame numbering starts again at 1.
void frame_slots_reset();

// The producer's side: picks the slot to fill (highest free slot, else the oldest ready frame), marks it
// slot_filling and gives it the next frame number. no_slot when every slot is busy.
int take_slot_for_filling();
// The producer hands a filled slot over as the newest frame.
void publish_filled_slot(int slot);
// The producer made no frame after all: the slot is free again, its number spent.
void release_filled_slot(int slot);
// Ensures the slot's buffer holds width × height pixels (buffers never shrink) and records the size;
// false when the buffer cannot be allocated.
bool size_slot_buffer(int slot, int32_t width, int32_t height);
// The slot in slot_ready or slot_shown with the highest frame number, other than the one given.
int newest_finished_slot(int except_slot);

struct taken_frame {
    int slot = no_slot;   // the slot to show, or no_slot when there is nothing to present
    bool changed = false; // it is not the slot that was shown before
};
// The presenter's side: shows the newest ready frame and drops every older one.
taken_frame take_newest_frame();

} // namespace zantrel
