#!/bin/sh
# Fails when a Windows executable moves a 32- or 64-byte vector to or from the stack with an aligned move.
# Win64 keeps the stack 16-byte aligned and GCC cannot realign it for wider vectors, so such a move
# faults whenever the frame lands on the wrong half; the build turns every aligned vector move into an
# unaligned one to rule that out, and this looks at the code to see that it did.
# Usage: aligned_stack_moves.sh PROGRAM.exe...
status=0
for program in "$@"; do
    found=$(x86_64-w64-mingw32-objdump -d --no-show-raw-insn "$program" |
        grep -E '\svmov(dqa|dqa32|dqa64|aps|apd|ntdq|ntps|ntpd)\s' | grep -E '%[yz]mm' | grep -E '\(%r[sb]p\)')
    if [ -n "$found" ]; then
        echo "$program: aligned wide vector moves on the stack:" >&2
        echo "$found" | head -20 >&2
        status=1
    fi
done
exit $status
