// Option scanner used by nearly every command.
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool is_option_word(const char *a)
{
    return a[0] == '-' && a[1] != '\0';
}

int end_of_options(e_option_state *st)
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
int double_dash(e_option_state *st)
{
    if (st->permute)
        while (++st->index < st->count)
            st->operands[st->operand_count++] = st->args[st->index];
    else
        ++st->index;
    return end_of_options(st);
}

int long_option(e_option_state *st, char *word)
{
    if (strcmp(word, "--help") == 0) {
        st->charpos = st->arglen + 1;
        return E_OPT_HELP;
    }
    if (st->longopts) {
        const char *eq = strchr(word, '=');
        size_t name_len = eq ? static_cast<size_t>(eq - word) : static_cast<size_t>(st->arglen);
        for (const e_longoption *row = st->longopts; row->name; ++row) {
            if (strlen(row->name) != name_len || memcmp(row->name, word, name_len) != 0)
                continue;
            if (eq) {
                st->args[st->index] = word + name_len + 1;
                st->charpos = -1;
            } else {
                st->charpos = st->arglen + 1;
            }
            return row->code;
        }
    }
    if (strcmp(word, "--version") == 0) {
        st->charpos = st->arglen + 1;
        return E_OPT_VERSION;
    }
    st->charpos = 2;
    return '-';
}

// Moves to the value of the option just returned; null when there is none.
// *why gets 1 (option was the last argument) or 2 (no current argument).
char *take_value(e_option_state *st, int *why)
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

void e_initoption(e_option_state *st, int *argc, char ***argv, int permute)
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

void e_setlongoption(e_option_state *st, const e_longoption *table)
{
    st->longopts = table;
}

int e_getoption(e_option_state *st)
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

int e_opt_getint(e_option_state *st, int64_t *out)
{
    int why = 0;
    char *text = take_value(st, &why);
    if (!text)
        return why;
    *out = strtoll(text, nullptr, 0);
    return 0;
}

int e_opt_getsize(e_option_state *st, int64_t *out)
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

char *e_opt_getstr(e_option_state *st)
{
    int why = 0;
    return take_value(st, &why);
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
