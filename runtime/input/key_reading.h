// Reading one typed key as text: the program thread's side of the key queue.
#pragma once
#include "strings/strings.h"

namespace zantrel {

// The oldest typed key as a temporary string: "" when none is waiting (or an error is pending), one byte
// for a character, two bytes (0, scan code) for an extended key. Never waits.
rt_string* read_key_text();

} // namespace zantrel
