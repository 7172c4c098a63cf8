// The setting words of stty, applied to a termios record.
#include "commands/stty/stty.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The row named `name` in the four tables, in search order; with `negatable`, only rows
// that may be negated.
const qx_stty_flag *find_flag(const char *name, bool negatable, tcflag_t termios::**word)
{
    for (const qx_stty_table &table : qx_stty_tables) {
        for (size_t i = 0; i < table.count; ++i) {
            const qx_stty_flag &row = table.rows[i];
            // Skipping the row here makes a minus before a fixed choice such as cs8 an unknown
            // word.
            if (negatable && !(row.attributes & STTY_NEGATABLE))
                continue;
            if (strcmp(row.name, name) == 0) {
                *word = table.word;
                // word is set together with a match and left alone otherwise, so callers may use
                // it only after a row came back.
                return &row;
            }
        }
    }
    return nullptr;
}

const qx_stty_combo *find_combo(const char *name, bool negatable)
{
    for (const qx_stty_combo &combo : qx_stty_combos)
        if ((!negatable || (combo.attributes & STTY_NEGATABLE)) && strcmp(combo.name, name) == 0)
            return &combo;
    return nullptr;
}

// A window size field: a whole number that fits in 16 bits, nothing around it.
bool parse_size_field(const char *text, unsigned short *out)
{
    // strtol would accept leading blanks and a sign; demanding a digit first rules both out.
    if (text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char *end;
    // Base 0 takes C notation: 0x50 is 80, and 010 is 8.
    long value = strtol(text, &end, 0);
    if (errno != 0 || *end != '\0' || value < 0 || value > 0xffff)
        return false;
    *out = static_cast<unsigned short>(value);
    return true;
}

} // namespace

int qx_stty_apply(termios *t, int count, char **words, qx_stty_size *size, const char **bad)
{
    // Changes gather in a copy, so a bad word anywhere leaves the caller's record and size as they
    // were.
    termios work = *t;
    qx_stty_size sizes = {};
    for (int k = 0; k < count; ++k) {
        const char *w = words[k];
        tcflag_t termios::*word = nullptr;
        if (w[0] == '-') {
            const char *name = w + 1;
            if (const qx_stty_flag *row = find_flag(name, true, &word)) {
                work.*word &= ~row->mask;
            } else if (const qx_stty_combo *combo = find_combo(name, true)) {
                combo->apply(&work, true);
            } else {
                *bad = name;
                return 1;
            }
            continue;
        }
        if (const qx_stty_flag *row = find_flag(w, false, &word)) {
            // Clearing the whole mask first lets a new choice replace the old one: cs7 clears
            // 0x30, then sets 0x20. Words apply from left to right, so a later one wins.
            work.*word = (work.*word & ~row->mask) | row->value;
            continue;
        }
        if (const qx_stty_combo *combo = find_combo(w, false)) {
            combo->apply(&work, false);
            continue;
        }
        bool rows = strcmp(w, "rows") == 0;
        bool cols = strcmp(w, "cols") == 0 || strcmp(w, "columns") == 0;
        // A size word that comes last has no value to take and is itself reported as bad.
        if (k + 1 == count || !(rows || cols)) {
            *bad = w;
            return 1;
        }
        // The value is consumed here, so the loop does not read it as a setting.
        const char *value = words[++k];
        if (!parse_size_field(value, rows ? &sizes.rows : &sizes.cols)) {
            *bad = value;
            return 1;
        }
        (rows ? sizes.rows_given : sizes.cols_given) = true;
    }
    *t = work;
    *size = sizes;
    return 0;
}
