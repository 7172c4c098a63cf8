// Permission changes as chmod writes them ("644", "u+x,go-w", "=r", "g+s", "a+X"), compiled
// once and applied to each file's mode.
#pragma once

#include <cstdint>

struct qx_mode_change {
    // The clauses of a symbolic mode, read again for each file (X and a directory's set-ID
    // bits depend on it); null for an octal or exact mode.
    const char *clauses;
    uint32_t set;      // mode bits the change turns on whatever the old mode
    uint32_t affected; // mode bits the change may decide; the others keep their value
    uint32_t dir_kept; // octal: the set-ID bits a directory keeps all the same
    uint32_t named;    // set-ID and sticky bits the text itself names (s, t, an octal digit)
    bool fixed;        // a file's new mode does not depend on its old one
    // POSIX mode: the umask, which a clause without who letters leaves alone; else 0.
    uint32_t who_less_mask = 0;
};

enum class qx_mode_error {
    none,
    syntax,    // a symbolic clause that is not [ugoa]*[+-=][rwxXst]*
    non_octal, // an octal mode with another character in it
    too_big,   // an octal mode above 07777
};

// Octal when `text` begins with a digit 0-7, otherwise a list of symbolic clauses separated by
// ','; `text` must outlive the result. `*out` is written only when the result is none.
//
// A clause changes only the bits it names: '+' and '-' the bits given, '=' all bits of its who
// letters (u with the set-user-ID bit, g with set-group-ID, o with sticky). s stands for the
// set-ID bits of u and g, t for the sticky bit, X for execute where the file is a directory or
// already has an execute bit. An octal mode decides every bit. A directory keeps its set-ID
// bits unless the mode names them: a clause by s, an octal mode by setting them, or by having
// five digits or more (00755). In POSIX mode a clause may hold several actions (u+r-w), copy
// another class (g=u), and one without who letters leaves the umask's bits alone.
qx_mode_error qx_mode_compile(const char *text, qx_mode_change *out);

// `mode` (its permission and special bits) outright, for files and directories alike.
qx_mode_change qx_mode_exact(uint32_t mode);

// The new mode (type bits dropped) of an entry whose st_mode is `mode`.
uint32_t qx_mode_apply(const qx_mode_change &change, uint32_t mode);
