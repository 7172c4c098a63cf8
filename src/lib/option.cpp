// Option scanner used by nearly every command.
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"
#include "lib/startpath.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

QX_START_PATH bool is_option_word(const char *a)
{
    return a[0] == '-' && a[1] != '\0';
}

QX_START_PATH int end_of_options(e_option_state *st)
{
    if (st->permute) {
        st->operands[st->operand_count] = nullptr;
        *st->argc_ref = st->operand_count;
        *st->argv_ref = st->operands;
    } else {
        int rest = st->count - st->index;
        *st->argc_ref = rest > 0 ? rest : 0;
        *st->argv_ref = st->args + (rest > 0 ? st->index : st->count);
    }
    st->index = st->count;
    return E_OPT_END;
}

// "--" ends the options: it is dropped, and every argument after it is an operand, in
// permuting mode too ("rm -- -f" removes the file -f).
QX_START_PATH int double_dash(e_option_state *st)
{
    if (st->permute)
        while (++st->index < st->count)
            st->operands[st->operand_count++] = st->args[st->index];
    else
        ++st->index;
    return end_of_options(st);
}

// "--help" and "--version" as GNU's tables end with them.
constexpr e_longoption standard_rows[] = {{"--help", E_OPT_HELP}, {"--version", E_OPT_VERSION}, {}};

QX_START_PATH bool is_standard(int code)
{
    return code == E_OPT_HELP || code == E_OPT_VERSION;
}

// Calls `f` with each row of `table` (may be null), then with each standard row when
// `standard` is set (a table row named "--version" stands in for that one); stops when `f`
// returns false.
template <typename F>
void each_row(const e_longoption *table, bool standard, F f)
{
    bool own_version = false;
    for (const e_longoption *r = table; r && r->name[0]; ++r) {
        own_version = own_version || strcmp(r->name, "--version") == 0;
        if (!f(*r))
            return;
    }
    if (!standard)
        return;
    for (const e_longoption *r = standard_rows; r->name[0]; ++r)
        if (!(own_version && r->code == E_OPT_VERSION) && !f(*r))
            return;
}

// The row that the first `len` bytes of `name` name: the row of that exact name, else the
// first row they begin, unless a later one they begin has another code (*ambiguous).
QX_START_PATH const e_longoption *match_row(const e_longoption *table, bool standard, const char *name, size_t len,
                              bool *ambiguous)
{
    const e_longoption *found = nullptr;
    *ambiguous = false;
    each_row(table, standard, [&](const e_longoption &r) {
        if (strlen(r.name) != len || memcmp(r.name, name, len) != 0)
            return true;
        found = &r;
        return false;
    });
    if (found)
        return found;
    each_row(table, standard, [&](const e_longoption &r) {
        if (strncmp(r.name, name, len) != 0)
            return true;
        if (!found)
            found = &r;
        else if (r.code != found->code)
            *ambiguous = true;
        return true;
    });
    return *ambiguous ? nullptr : found;
}

QX_START_PATH size_t name_length(const char *word)
{
    return strcspn(word, "=");
}

QX_START_PATH int long_option(e_option_state *st, char *word)
{
    if (strcmp(word, "--help") == 0) {
        st->charpos = st->arglen + 1;
        return E_OPT_HELP;
    }
    int code = 0;
    if (st->longopts)
        code = e_longoption_code(st->longopts, word);
    else if (strcmp(word, "--version") == 0)
        code = E_OPT_VERSION;
    const char *eq = strchr(word, '=');
    if (code == 0 || (eq && is_standard(code))) {
        // Unknown, or "--help=x": the command reports "--" as an unknown switch.
        st->charpos = 2;
        return '-';
    }
    if (eq && code != E_OPT_AMBIGUOUS) {
        st->args[st->index] = word + (eq - word) + 1;
        st->charpos = -1;
    } else {
        st->charpos = st->arglen + 1;
    }
    return code;
}

// Moves to the value of the option just returned; null when there is none.
// *why gets 1 (option was the last argument) or 2 (no current argument).
QX_START_PATH char *take_value(e_option_state *st, int *why)
{
    if (st->index >= st->count) {
        *why = 2;
        return nullptr;
    }
    char *value;
    if (st->charpos > 0 && st->charpos < st->arglen) {
        // "-n5": the rest of the word is the value, as POSIX utilities take it.
        value = st->args[st->index] + st->charpos;
    } else if (st->charpos > 0 && ++st->index >= st->count) {
        *why = 1;
        return nullptr;
    } else {
        value = st->args[st->index];
    }
    st->charpos = 1;
    st->arglen = 0;
    return value;
}

} // namespace

const e_longoption e_standard_options[] = {{}};

QX_START_PATH int e_longoption_code(const e_longoption *table, const char *word)
{
    bool ambiguous = false;
    const e_longoption *row = match_row(table, true, word, name_length(word), &ambiguous);
    return ambiguous ? E_OPT_AMBIGUOUS : row ? row->code : 0;
}

void e_longoption_candidates(const e_longoption *table, const char *word, void (*each)(const char *name, void *ctx),
                             void *ctx)
{
    size_t len = name_length(word);
    const e_longoption *first = nullptr;
    each_row(table, true, [&](const e_longoption &r) {
        if (strncmp(r.name, word, len) == 0 && (!first || r.code != first->code)) {
            if (!first)
                first = &r;
            each(r.name, ctx);
        }
        return true;
    });
}

QX_START_PATH void e_initoption(e_option_state *st, int *argc, char ***argv, int permute)
{
    st->argv_ref = argv;
    st->argc_ref = argc;
    st->operands = *argv;
    st->operand_count = 0;
    st->args = *argv;
    st->count = *argc;
    st->index = -1;
    st->charpos = 1;
    st->arglen = 0;
    // POSIX mode: options end at the first operand for every command ("rm f -f" removes "-f").
    st->permute = permute && !qx_posix_mode ? 1 : 0;
    st->longopts = nullptr;
}

QX_START_PATH void e_setlongoption(e_option_state *st, const e_longoption *table)
{
    st->longopts = table;
}

QX_START_PATH int e_getoption(e_option_state *st)
{
    if (st->index >= 0 && st->index < st->count) {
        if (st->charpos < 0) {
            // "--name=value" whose value nobody fetched: report the '=' once, then
            // skip the value instead of spelling it out as a cluster.
            st->charpos = 1;
            st->arglen = 0;
            return '=';
        }
        if (st->charpos < st->arglen)
            return static_cast<unsigned char>(st->args[st->index][st->charpos++]);
    }
    for (;;) {
        if (++st->index >= st->count)
            return end_of_options(st);
        char *word = st->args[st->index];
        st->arglen = static_cast<int>(strlen(word));
        if (!is_option_word(word)) {
            if (!st->permute)
                return end_of_options(st);
            st->operands[st->operand_count++] = word;
            continue;
        }
        if (word[1] != '-') {
            st->charpos = 2;
            return static_cast<unsigned char>(word[1]);
        }
        if (word[2] == '\0')
            return double_dash(st);
        return long_option(st, word);
    }
}

QX_START_PATH int e_opt_getint(e_option_state *st, int64_t *out)
{
    int why = 0;
    char *text = take_value(st, &why);
    if (!text)
        return why;
    *out = strtoll(text, nullptr, 0);
    return 0;
}

QX_START_PATH int e_opt_getsize(e_option_state *st, int64_t *out)
{
    int why = 0;
    char *text = take_value(st, &why);
    if (!text)
        return why;
    char *end = nullptr;
    errno = 0;
    int64_t number = strtoll(text, &end, 0);
    bool range = errno == ERANGE;
    *out = number;
    uint64_t multiplier = 1;
    if (!e_size_suffix(end, &multiplier))
        return 2;
    // A size beyond 64 bits is refused: taken modulo 2^64, truncate -s 16E would empty a file.
    int64_t product = 0;
    if (range || __builtin_mul_overflow(number, static_cast<int64_t>(multiplier), &product))
        return 2;
    *out = product;
    return 0;
}

QX_START_PATH char *e_opt_getstr(e_option_state *st)
{
    int why = 0;
    return take_value(st, &why);
}

QX_START_PATH char *e_opt_getattached(e_option_state *st)
{
    if (st->charpos != -1 || st->index >= st->count)
        return nullptr;
    int why = 0;
    return take_value(st, &why);
}

int e_opt_getchoice(e_option_state *st, const e_longoption *choices, int if_none)
{
    const char *value = if_none ? e_opt_getattached(st) : e_opt_getstr(st);
    if (!value)
        return if_none ? if_none : '-';
    bool ambiguous = false;
    const e_longoption *row = match_row(choices, false, value, strlen(value), &ambiguous);
    return row ? row->code : '-';
}

bool e_size_suffix(const char *suffix, uint64_t *multiplier)
{
    size_t len = strlen(suffix);
    if (len == 0) {
        *multiplier = 1;
        return true;
    }
    static constexpr char letters[] = "KMGTPEZY";
    char letter = suffix[0] == 'k' ? 'K' : suffix[0];
    const char *at = letter ? strchr(letters, letter) : nullptr;
    if (!at)
        return false;
    uint64_t base;
    if (len == 1)
        base = 1024;
    else if (len == 2 && (suffix[1] == 'B' || suffix[1] == 'b'))
        base = 1000;
    else if (len == 3 && suffix[1] == 'i' && suffix[2] == 'B')
        base = 1024;
    else
        return false;
    if (*at == 'Z' || *at == 'Y')
        return false; // 1000^7 and 1024^7 are already past 2^64
    uint64_t m = 1;
    for (const char *p = letters; p <= at; ++p)
        m *= base;
    *multiplier = m;
    return true;
}
