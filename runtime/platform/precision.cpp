// The x87 control word: the same instructions on every x86 system.
#include "platform/precision.h"

namespace zantrel::platform {

unsigned x87_control_word() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
#else
    return 0;
#endif
}

void set_extended_precision() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned short word = static_cast<unsigned short>(x87_control_word());
    // Precision control bits 8-9 = 11 (64-bit mantissa), rounding bits 10-11 = 00 (nearest, ties to
    // even), exception masks bits 0-5 all set.
    word = static_cast<unsigned short>((word & ~0x0F00u) | 0x0300u | 0x003Fu);
    __asm__ volatile("fldcw %0" : : "m"(word));
#endif
}

} // namespace zantrel::platform
