// Seconds with an optional decimal fraction ("2", "0.5", ".25", "2.") as milliseconds.
#pragma once

#include <cstdint>

// True and *ms set for a whole part of decimal digits (no blanks, no sign) optionally
// followed by '.' and digits (the first three count); at least one digit overall, and the
// result within 32 bits.
// False for anything else, *ms untouched.
bool qx_parse_interval(const char *text, uint32_t *ms);
