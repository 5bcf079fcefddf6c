// Placeholder main module until the benchmark lands: keeps the process alive so the lifecycle can run.
#include "core/flags.h"
#include "platform/sleep.h"

int main() {
    while (!zantrel::exit_requested.load()) zantrel::platform::sleep_ms(16);
    return 0;
}
