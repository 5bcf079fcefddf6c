// The device table. Written by start-up before the other threads exist.
#include "core/device_table.h"

namespace zantrel {

namespace {
// Keeps the input devices in one vector in registration order, so a device's number is its index
// plus one and 0 can mean failure. Growing the vector may move the records, so a pointer from
// device_get holds only until the next registration or clear.
std::vector<device_record> devices;
}

std::size_t device_state_size(int32_t buttons, int32_t axes, int32_t wheels) {
    // The keyboard's 512 buttons give 527, rounded down to 520; the mouse gives 8 + 12 + 3 + 15 =
    // 38, rounded down to 32.
    return std::size_t(axes * 4 + wheels * 4 + buttons + 15) & ~std::size_t(7);
}

int32_t device_register(const char* name, int32_t kind, int32_t buttons, int32_t axes, int32_t wheels,
                        const char* description) {
    if (devices.size() >= std::size_t(device_table_capacity)) return 0;
    device_record record;
    record.used = true;
    record.name = name;
    record.kind = kind;
    record.buttons = buttons;
    record.axes = axes;
    record.wheels = wheels;
    record.description = description;
    record.state_size = device_state_size(buttons, axes, wheels);
    record.history_count = 2;
    record.history_capacity = 2;
    record.history.assign(record.state_size * 2, 0);
    devices.push_back(std::move(record));
    return int32_t(devices.size());
}

void register_default_devices() {
    device_register("[KEYBOARD][BUTTON]", 2, 512, 0, 0, "Keyboard");
    // The mouse becomes number 2 only when the table was empty before the keyboard went in.
    device_register("[MOUSE][BUTTON][AXIS][WHEEL]", 3, 3, 2, 3, "Mouse");
}

int32_t device_count() {
    return int32_t(devices.size());
}

const device_record* device_get(int32_t number) {
    if (number < 1 || number > device_count()) return nullptr;
    return &devices[std::size_t(number - 1)];
}

void device_table_clear() {
    devices.clear();
}

} // namespace zantrel
