// Permission changes as chmod writes them ("644", "u+x,go-w", "=r"), compiled once into the
// bits to set and the bits the change decides.
#pragma once

#include <cstdint>

struct qx_mode_change {
    uint32_t set;      // permission bits to be on
    uint32_t affected; // permission bits the change decides; the others keep their value
};

enum class qx_mode_error {
    none,
    syntax,    // a symbolic clause that is not [ugoa]*[+-=][rwx]*
    non_octal, // an octal mode with another character in it
    too_big,   // an octal mode above 0777
};

// Octal when `text` begins with a digit 0-7, otherwise a list of symbolic clauses separated by
// ','. `*out` is written only when the result is none.
qx_mode_error qx_mode_compile(const char *text, qx_mode_change *out);

// The new mode of a file whose mode is `mode`. The set-ID and sticky bits are never kept.
inline uint32_t qx_mode_apply(const qx_mode_change &change, uint32_t mode)
{
    return (mode & 0777 & ~change.affected) | change.set;
}
