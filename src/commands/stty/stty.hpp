// stty: flag tables, combined settings, the setting reader and the listings.
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/ioctl.h>
#include <termios.h>

// Attributes of a flag row.
enum : unsigned {
    STTY_SHORT_NEG = 1, // short listing: "-NAME" when it does not match
    STTY_SHORT_POS = 2, // short listing: "NAME" when it matches
    STTY_ALIAS = 4,     // never listed
    STTY_NEGATABLE = 8, // may be given as "-NAME"
};

// A setting matches when (word & mask) == value. Names are held in the rows, as in the
// other tables: pointers would be relocated by every start of every command.
struct qx_stty_flag {
    char name[12];
    unsigned attributes;
    unsigned value;
    unsigned mask;
};

// One flag word of the termios record with its rows.
struct qx_stty_table {
    const qx_stty_flag *rows;
    size_t count;
    tcflag_t termios::*word;
};

struct qx_stty_combo {
    const char *name;
    unsigned attributes;
    void (*apply)(termios *t, bool negated);
};

// Control, input, output and local tables, in the order they are searched and listed.
extern const qx_stty_table qx_stty_tables[4];
extern const qx_stty_combo qx_stty_combos[5];

// Window size fields that settings asked for.
struct qx_stty_size {
    bool rows_given;
    bool cols_given;
    unsigned short rows;
    unsigned short cols;
};

// Applies the setting words to `t` and collects rows/cols into `size`. 0 when all were
// understood; 1 with *bad the text to name as an invalid argument (nothing then counts).
int qx_stty_apply(termios *t, int count, char **words, qx_stty_size *size, const char **bad);

// The listings, on `out`.
void qx_stty_list_short(FILE *out, const termios *t);
void qx_stty_list_full(FILE *out, const termios *t, const winsize *ws);
void qx_stty_list_saved(FILE *out, const termios *t);
// Line speed in baud of a speed code.
unsigned long long qx_stty_baud(speed_t code);
