// Permission changes as chmod writes them ("644", "u+x,go-w", "=r"), compiled once into the
// bits to set and the bits the change decides.
#pragma once

#include <cstdint>

struct qx_mode_change {
    uint32_t set;      // mode bits to be on
    uint32_t affected; // mode bits the change decides; the others keep their value
    uint32_t dir_kept; // of those, the bits a directory keeps all the same
};

enum class qx_mode_error {
    none,
    syntax,    // a symbolic clause that is not [ugoa]*[+-=][rwx]*
    non_octal, // an octal mode with another character in it
    too_big,   // an octal mode above 0777
};

// Octal when `text` begins with a digit 0-7, otherwise a list of symbolic clauses separated by
// ','. `*out` is written only when the result is none.
//
// A clause changes only the bits it names: '+' and '-' the permission bits given, '=' all
// bits of its who letters (u with the set-user-ID bit, g with set-group-ID, o with sticky).
// An octal mode decides every bit. A directory keeps its set-ID bits through all of these
// but an octal mode of five digits or more (00755), which says them outright.
qx_mode_error qx_mode_compile(const char *text, qx_mode_change *out);

// The new mode (type bits dropped) of an entry whose st_mode is `mode`.
inline uint32_t qx_mode_apply(const qx_mode_change &change, uint32_t mode)
{
    uint32_t affected = change.affected;
    if ((mode & 0170000) == 0040000) // a directory
        affected &= ~change.dir_kept;
    return (mode & 07777 & ~affected) | (change.set & affected);
}
