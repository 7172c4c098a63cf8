// The three listings of stty: short, full (-a) and the saveable form (-g).
#include "commands/stty/stty.hpp"

namespace {

struct control_char {
    char name[8];
    int index;
};

// The order is that of the full listing; index is the position in c_cc.
constexpr control_char control_chars[] = {
    {"intr", VINTR},     {"quit", VQUIT},   {"erase", VERASE},     {"kill", VKILL},     {"eof", VEOF},
    {"eol", VEOL},       {"eol2", VEOL2},   {"swtch", VSWTC},      {"start", VSTART},   {"stop", VSTOP},
    {"susp", VSUSP},     {"rprnt", VREPRINT}, {"werase", VWERASE}, {"lnext", VLNEXT},   {"discard", VDISCARD},
};

struct speed_row {
    speed_t code;
    unsigned baud;
};

constexpr speed_row speeds[] = {
    {B0, 0},           {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
    {B150, 150},       {B200, 200},         {B300, 300},         {B600, 600},         {B1200, 1200},
    {B1800, 1800},     {B2400, 2400},       {B4800, 4800},       {B9600, 9600},       {B19200, 19200},
    {B38400, 38400},   {B57600, 57600},     {B115200, 115200},   {B230400, 230400},   {B460800, 460800},
    {B500000, 500000}, {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000},
    {B4000000, 4000000},
};

enum class form { short_form, full_form };

void list_table(FILE *out, const qx_stty_table &table, const termios *t, form how)
{
    tcflag_t word = t->*table.word;
    bool any = false;
    for (size_t i = 0; i < table.count; ++i) {
        const qx_stty_flag &row = table.rows[i];
        // An alias shares its bits with another row, and listing both would show one setting
        // twice.
        if (row.attributes & STTY_ALIAS)
            continue;
        bool match = (word & row.mask) == row.value;
        bool shown, negated = false;
        if (how == form::full_form) {
            // A flag that can be negated is listed in either state. A choice such as cs7 appears
            // only when it is the current one, because "-cs7" is no setting.
            shown = match || (row.attributes & STTY_NEGATABLE);
        } else {
            unsigned neg = STTY_NEGATABLE | STTY_SHORT_NEG;
            // The short form depends on marks in the row: one for being listed when set, another
            // for being listed when unset. The second counts only if the row may be negated at
            // all.
            shown = match ? (row.attributes & STTY_SHORT_POS) != 0 : (row.attributes & neg) == neg;
        }
        if (!shown)
            continue;
        negated = !match;
        fprintf(out, "%s%s%s", any ? " " : "", negated ? "-" : "", row.name);
        any = true;
    }
    // A table with nothing to show leaves no empty line.
    if (any)
        fputc('\n', out);
}

void list_tables(FILE *out, const termios *t, form how)
{
    for (const qx_stty_table &table : qx_stty_tables)
        list_table(out, table, t, how);
}

// ^C for control bytes, M- for the upper half, <undef> for a disabled character.
void put_control_value(FILE *out, unsigned char c)
{
    if (c == 0) {
        fputs("<undef>", out);
        return;
    }
    // The upper half is reduced by 128 and then shown like the lower one: 131 becomes 3 and prints
    // as M-^C.
    if (c >= 128) {
        fputs("M-", out);
        c = static_cast<unsigned char>(c - 128);
    }
    // Adding 64 turns a control code into its letter: 3 gives C.
    if (c < 32)
        fprintf(out, "^%c", c + 64);
    else if (c == 127)
        fputs("^?", out);
    else
        fputc(c, out);
}

} // namespace

unsigned long long qx_stty_baud(speed_t code)
{
    // The codes need not be in numeric order with the speeds, so the table is searched and not
    // indexed.
    for (const speed_row &row : speeds)
        if (row.code == code)
            return row.baud;
    return code; // a C library whose codes are the speeds themselves
}

void qx_stty_list_short(FILE *out, const termios *t)
{
    // The speed shown is the output speed; the input speed is not looked at.
    fprintf(out, "speed %llu baud; line = %u;\n", qx_stty_baud(cfgetospeed(t)), static_cast<unsigned>(t->c_line));
    list_tables(out, t, form::short_form);
}

void qx_stty_list_full(FILE *out, const termios *t, const winsize *ws)
{
    fprintf(out, "speed %llu baud; rows %u; columns %u; line = %u;\n", qx_stty_baud(cfgetospeed(t)),
            static_cast<unsigned>(ws->ws_row), static_cast<unsigned>(ws->ws_col), static_cast<unsigned>(t->c_line));
    for (const control_char &cc : control_chars) {
        fprintf(out, "%s = ", cc.name);
        put_control_value(out, t->c_cc[cc.index]);
        fputs("; ", out);
    }
    // These two are plain numbers and not characters, so they are kept out of the table and
    // printed in decimal.
    fprintf(out, "min = %u; time = %u;\n", static_cast<unsigned>(t->c_cc[VMIN]), static_cast<unsigned>(t->c_cc[VTIME]));
    list_tables(out, t, form::full_form);
}

void qx_stty_list_saved(FILE *out, const termios *t)
{
    fprintf(out, "%x:%x:%x:%x", static_cast<unsigned>(t->c_iflag), static_cast<unsigned>(t->c_oflag),
            static_cast<unsigned>(t->c_cflag), static_cast<unsigned>(t->c_lflag));
    // All NCCS slots are written, named or not, so a line has 4 + NCCS fields and a field's place
    // alone tells what it is.
    for (size_t i = 0; i < NCCS; ++i)
        fprintf(out, ":%x", static_cast<unsigned>(t->c_cc[i]));
    fputc('\n', out);
}
