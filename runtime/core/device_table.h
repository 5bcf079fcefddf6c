// The table of input devices used by the device-input services. Start-up registers the keyboard and the
// mouse and is the table's only writer. Not on this system's paths: button and axis changes of devices.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zantrel {

struct device_record {
    bool used = false;
    std::string name;
    int32_t kind = 0;
    int32_t buttons = 0;
    int32_t axes = 0;
    int32_t wheels = 0;
    std::string description;
    std::size_t state_size = 0; // bytes of one state record
    int32_t history_count = 0;
    int32_t history_capacity = 0;
    std::vector<uint8_t> history; // history_capacity state records, zero-filled
};

constexpr int32_t device_table_capacity = 1000;

// Size of one state record: (axes * 4 + wheels * 4 + buttons + 15) rounded down to a multiple of 8.
std::size_t device_state_size(int32_t buttons, int32_t axes, int32_t wheels);
// Adds a device and returns its number (from 1); 0 when the table is full.
int32_t device_register(const char* name, int32_t kind, int32_t buttons, int32_t axes, int32_t wheels,
                        const char* description);
// Start-up's two devices: 1 the keyboard, 2 the mouse.
void register_default_devices();
int32_t device_count();
// The record of device number (from 1); null when there is none.
const device_record* device_get(int32_t number);
// Empties the table (start-up and tests).
void device_table_clear();

} // namespace zantrel
