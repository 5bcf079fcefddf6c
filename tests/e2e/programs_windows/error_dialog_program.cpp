// A main module that raises error 5 ("Illegal function call") in statement 3, once its window has been
// shown for a moment, so that the error dialog is owned by the window. Statement 1 titles the window
// "Errors"; statement 4 titles it "Errors went on", which tells the driver that the dialog was answered
// Yes and the program continued. Then it idles until it is ended.
#include "core/arithmetic.h"
#include "core/errors.h"
#include "core/flags.h"
#include "core/program_arguments.h"
#include "core/statement_check.h"
#include "display/window.h"
#include "lifecycle/startup.h"
#include "platform/sleep.h"

#include <string>

using namespace zantrel;

namespace {

void end_of_statement(int32_t line) {
    if (event_pending.load() != 0) statement_check(line, 0, nullptr);
}

void title(const std::string& text) {
    set_window_title_bytes(text.data(), int32_t(text.size()));
}

void main_module() {
    floating_point_setup();
    chain_handover_check();
    title("Errors");
    end_of_statement(1);
    while (window_created.load() == 0)
        platform::sleep_ms(5);
    platform::sleep_ms(300);
    end_of_statement(2);
    raise_error(5);
    end_of_statement(3);
    title("Errors went on");
    end_of_statement(4);
    for (;;) {
        end_of_statement(5);
        platform::sleep_ms(10);
    }
}

} // namespace

int main(int argc, char** argv) {
    runtime_main(argc, argv, main_module);
}
