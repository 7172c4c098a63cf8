// The flag tables of stty and its combined settings.
#include "commands/stty/stty.hpp"

namespace {

// Holds the words stty knows as data, one table per flag word of termios, plus a list of combined
// settings that run a function instead. A row gives a value and the mask it lives in: for an
// on/off flag the two are equal, while cs5 to cs8 are four values under the mask 0x30. The same
// rows serve for setting and for listing, so a change here affects both.
constexpr qx_stty_flag _qx_stty_cflags[] = {
    {"parenb", 8, 0x100, 0x100}, {"parodd", 8, 0x200, 0x200}, {"cs5", 0, 0x0, 0x30},
    {"cs6", 0, 0x10, 0x30},      {"cs7", 0, 0x20, 0x30},      {"cs8", 0, 0x30, 0x30},
    {"hupcl", 8, 0x400, 0x400},  {"hup", 12, 0x400, 0x400},   {"cstopb", 8, 0x40, 0x40},
    {"cread", 9, 0x80, 0x80},    {"clocal", 8, 0x800, 0x800},
};

constexpr qx_stty_flag _qx_stty_iflags[] = {
    {"ignbrk", 10, 0x1, 0x1},       {"brkint", 9, 0x2, 0x2},         {"ignpar", 8, 0x4, 0x4},
    {"parmrk", 8, 0x8, 0x8},        {"inpck", 8, 0x10, 0x10},        {"istrip", 8, 0x20, 0x20},
    {"inlcr", 10, 0x40, 0x40},      {"igncr", 10, 0x80, 0x80},       {"icrnl", 9, 0x100, 0x100},
    {"iuclc", 10, 0x200, 0x200},    {"ixon", 8, 0x400, 0x400},       {"ixany", 10, 0x800, 0x800},
    {"ixoff", 10, 0x1000, 0x1000},  {"tandem", 12, 0x1000, 0x1000},  {"imaxbel", 8, 0x2000, 0x2000},
    {"iutf8", 10, 0x4000, 0x4000},
};

// A delay choice of value 0 is set by clearing its mask alone: tab0 clears 0x1800, while tab3
// fills it.
constexpr qx_stty_flag _qx_stty_oflags[] = {
    {"opost", 9, 0x1, 0x1},       {"olcuc", 10, 0x2, 0x2},      {"onlcr", 9, 0x4, 0x4},
    {"ocrnl", 10, 0x8, 0x8},      {"onocr", 10, 0x10, 0x10},    {"onlret", 10, 0x20, 0x20},
    {"ofill", 10, 0x40, 0x40},    {"ofdel", 10, 0x80, 0x80},    {"nl0", 1, 0x0, 0x100},
    {"nl1", 2, 0x100, 0x100},     {"cr0", 1, 0x0, 0x600},       {"cr1", 2, 0x200, 0x600},
    {"cr2", 2, 0x400, 0x600},     {"cr3", 2, 0x600, 0x600},     {"tab0", 1, 0x0, 0x1800},
    {"tab1", 2, 0x800, 0x1800},   {"tab2", 2, 0x1000, 0x1800},  {"tab3", 2, 0x1800, 0x1800},
    {"bs0", 1, 0x0, 0x2000},      {"bs1", 2, 0x2000, 0x2000},   {"ff0", 1, 0x0, 0x8000},
    {"ff1", 2, 0x8000, 0x8000},   {"vt0", 1, 0x0, 0x4000},      {"vt1", 2, 0x4000, 0x4000},
};

// Some bits have two names, such as echoe and crterase for 0x10; either word changes the same
// flag.
constexpr qx_stty_flag _qx_stty_lflags[] = {
    {"isig", 9, 0x1, 0x1},          {"icanon", 9, 0x2, 0x2},        {"iexten", 9, 0x8000, 0x8000},
    {"echo", 9, 0x8, 0x8},          {"echoe", 9, 0x10, 0x10},       {"crterase", 12, 0x10, 0x10},
    {"echok", 9, 0x20, 0x20},       {"echonl", 10, 0x40, 0x40},     {"noflsh", 10, 0x80, 0x80},
    {"tostop", 10, 0x100, 0x100},   {"echoprt", 10, 0x400, 0x400},  {"prterase", 12, 0x400, 0x400},
    {"echoctl", 9, 0x200, 0x200},   {"ctlecho", 12, 0x200, 0x200},  {"echoke", 9, 0x800, 0x800},
    {"crtkill", 12, 0x800, 0x800},
};

// The row count is deduced from the array, so adding a row needs no second edit.
template <size_t N> constexpr qx_stty_table table(const qx_stty_flag (&rows)[N], tcflag_t termios::*word)
{
    return {rows, N, word};
}

void parity(termios *t, bool odd, bool negated)
{
    if (negated) {
        // Turning parity off also returns to eight data bits; PARODD is left as it stands.
        t->c_cflag = (t->c_cflag & ~(PARENB | CSIZE)) | CS8;
        return;
    }
    // The old parity sense and size are cleared first, so evenp after oddp really becomes even.
    t->c_cflag &= ~(PARODD | CSIZE);
    t->c_cflag |= PARENB | CS7 | (odd ? PARODD : 0);
}

void even_parity(termios *t, bool negated)
{
    parity(t, false, negated);
}

void odd_parity(termios *t, bool negated)
{
    parity(t, true, negated);
}

void cook(termios *t)
{
    // Bits are added and none cleared, so echo and the character size stay as they were.
    t->c_iflag |= BRKINT | IGNPAR | ISTRIP | ICRNL | IXON;
    t->c_oflag |= OPOST;
    t->c_lflag |= ISIG | ICANON;
    t->c_cc[VEOF] = 4; // control-D
    t->c_cc[VEOL] = 0;
}

void raw(termios *t, bool negated)
{
    if (negated)
        cook(t);
    else
        cfmakeraw(t);
}

void cooked(termios *t, bool negated)
{
    // Cooked is raw with the sense turned round, so "-cooked" means raw.
    raw(t, !negated);
}

} // namespace

// Ties the numbers in the input table to the platform's constants: 0x2, 0x4, 0x20, 0x100 and 0x400
// add up to 0x526.
static_assert((BRKINT | IGNPAR | ISTRIP | ICRNL | IXON) == 0x526);

// This order is both the search order for a word and the order of the listings.
constexpr qx_stty_table qx_stty_tables[4] = {
    table(_qx_stty_cflags, &termios::c_cflag),
    table(_qx_stty_iflags, &termios::c_iflag),
    table(_qx_stty_oflags, &termios::c_oflag),
    table(_qx_stty_lflags, &termios::c_lflag),
};

constexpr qx_stty_combo qx_stty_combos[5] = {
    {"evenp", 12, even_parity},
    {"parity", 12, even_parity},
    {"oddp", 12, odd_parity},
    {"raw", 12, raw},
    {"cooked", 12, cooked},
};
