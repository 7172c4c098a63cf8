// Argument splitting and escaping, and "NAME=VALUE" lists.
#include "lib/args_env.hpp"

#include "host/host.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Splits command lines into arguments, escapes single arguments, and adds to NAME=VALUE lists only
// names not yet there. One in-place splitter serves four entry points: the mutable pair stores
// pointers into the caller's text, while the immutable pair runs its mutable counterpart on a
// scratch copy, then swaps each stored pointer for a heap copy before the scratch is freed.
// Environment lists are either a byte block of consecutive texts or a vector of pointers, and each
// is scanned by name before an append. The registry reload builds one variable at a time in a
// reused byte vector and appends a heap copy of it.
bool is_blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

bool is_pointer_vector(const vector *v) { return v && v->elem_size == sizeof(char *); }

// Splits `text` in place in one pass and hands each argument's start to `take`. Reading
// and writing positions stay apart, so every removal costs nothing; the bytes freed at
// the end become NUL, as shifting the text left one byte per removal would leave them.
template <typename Take>
int split_in_place(char *text, int escapes, Take take)
{
    // The write position w never passes r, so no unread byte is overwritten. For a "b c" the
    // second argument starts at offset 2, where the removed quote stood; the loop ends with w at 5
    // and r at 7, and offsets 5 to 7 become NUL.
    char *r = text;
    while (*r && is_blank(*r))
        ++r;
    // Blank or empty text returns before `take` is called. Past this point there is at least one
    // argument, even if it is only a pair of quotes and so ends up empty.
    if (!*r)
        return 0;
    enum { unquoted, double_quoted, single_quoted } quote = unquoted;
    char *w = r;
    int count = 1;
    take(w);
    while (*r) {
        char c = *r;
        // Tested before the quotes, so an escaped quote does not toggle the state, and escapes
        // work the same inside both kinds of quotes.
        if (escapes && c == '\\') {
            char next = r[1];
            // Must come before the strchr below, which would also match its own terminator and
            // copy a backslash that has to be dropped.
            if (!next) {
                ++r;
            } else if (strchr("bnrtv", next)) {
                // Kept as written; the letter is then read as an ordinary byte.
                *w++ = *r++;
            } else {
                *w++ = next;
                r += 2;
            }
            continue;
        }
        if (c == '"' && quote != single_quoted) {
            quote = quote == double_quoted ? unquoted : double_quoted;
            ++r;
            continue;
        }
        if (c == '\'' && quote != double_quoted) {
            quote = quote == single_quoted ? unquoted : single_quoted;
            ++r;
            continue;
        }
        if (quote == unquoted && is_blank(c)) {
            while (*r && is_blank(*r)) {
                *w++ = '\0';
                ++r;
            }
            // A blank run at the end of the text starts no further argument.
            if (*r) {
                take(w);
                ++count;
            }
            continue;
        }
        *w++ = *r++;
    }
    // r stands on the terminator here, so the fill includes it and ends the last argument even
    // when nothing was removed.
    while (w <= r)
        *w++ = '\0';
    return count;
}

// Frees the half-open range [from, to) and clears each slot, so the caller's array keeps no
// pointer to freed memory.
void free_entries(char **array, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        free(array[i]);
        array[i] = nullptr;
    }
}

// Name of a "NAME=VALUE" text with its "=": the bytes two entries must share.
size_t name_length_with_equals(const char *pair)
{
    // Counting the "=" stops one name from matching a longer one: PATH=/bin gives 5, and PATHX=1
    // differs in its fifth byte. Zero can only mean that there is no "=".
    const char *eq = strchr(pair, '=');
    return eq ? static_cast<size_t>(eq - pair) + 1 : 0;
}

// Registry values are read with this capacity and cut at their first NUL.
constexpr size_t reg_value_capacity = 256;
// "env/" + a name + "/" + a name, each name at most the walk record's 52 bytes.
constexpr size_t reg_path_capacity = 128;

// Appends the value at `path`, cut at its first NUL, to the text being built.
bool append_value(RegDev *reg, const char *path, vector *text)
{
    char value[reg_value_capacity];
    size_t len = sizeof value;
    if (!RegGetKeyBin(reg, path, value, &len))
        return false;
    // The search is bounded by len because a value may fill its bytes without any NUL.
    const void *nul = memchr(value, '\0', len);
    if (nul)
        len = static_cast<size_t>(static_cast<const char *>(nul) - value);
    return vector_pushmulti(text, value, len) == 0;
}

// NAME= and the values of the key at `path` joined by ":"; values only, in walk order.
bool append_key_values(RegDev *reg, const char *path, vector *text)
{
    RegIterator it;
    if (!RegItBegin(reg, &it, path))
        return false;
    bool ok = true, first = true;
    while (ok && it.present) {
        if (it.type == REG_TYPE_VALUE) {
            char value_path[reg_path_capacity];
            int n = snprintf(value_path, sizeof value_path, "%s/%s", path, it.name);
            // A path that snprintf had to shorten fails the whole variable, since it could name a
            // different key. The ":" goes in before every value but the first, so values a and b
            // give a:b, and a key without values leaves just NAME=.
            ok = n > 0 && static_cast<size_t>(n) < sizeof value_path &&
                 (first || vector_pushback(text, ":") == 0) && append_value(reg, value_path, text);
            first = false;
        }
        if (ok && !RegItNext(reg, &it))
            break;
    }
    RegItEnd(reg, &it);
    return ok;
}

// Builds NAME=... for one entry under "env/" into `text` (NUL-terminated); false when a
// read or an allocation failed. An entry of another type leaves `text` empty.
bool build_variable(RegDev *reg, const RegIterator *it, vector *text)
{
    vector_clear(text);
    // The caller tells a skipped type from a failure by the empty text together with the true
    // result.
    if (it->type != REG_TYPE_VALUE && it->type != REG_TYPE_KEY && it->type != REG_TYPE_KEY_ALT)
        return true;
    char path[reg_path_capacity];
    int n = snprintf(path, sizeof path, "env/%s", it->name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path || vector_pushmulti(text, it->name, strlen(it->name)) != 0 || vector_pushback(text, "=") != 0)
        return false;
    bool ok = it->type == REG_TYPE_VALUE ? append_value(reg, path, text) : append_key_values(reg, path, text);
    return ok && vector_pushback(text, "") == 0;
}

} // namespace

int e_escape_arg(vector *bytes, const char *arg)
{
    if (!bytes || bytes->elem_size != 1 || !arg)
        return 1;
    // Remembered so that a failed push can also take back the bytes of this argument already
    // appended, leaving earlier content alone.
    size_t start = bytes->count;
    if (!*arg) {
        if (vector_pushmulti(bytes, "\"\"", 2) != 0)
            return 3;
        return 0;
    }
    static const char backslash = '\\';
    for (const char *p = arg; *p; ++p) {
        if ((*p == '\\' || *p == '"' || *p == '\'' || is_blank(*p)) && vector_pushback(bytes, &backslash) != 0) {
            vector_resize(bytes, start);
            return 2;
        }
        if (vector_pushback(bytes, p) != 0) {
            vector_resize(bytes, start);
            return 3;
        }
    }
    return 0;
}

int e_parse_argument_mutable_static(char *text, char **array, size_t capacity, int escapes)
{
    if (!text || !array || capacity < 2)
        return -1;
    size_t stored = 0;
    bool overflow = false;
    // One slot is held back for the closing NULL. After an overflow the splitter still runs to the
    // end, so `text` is changed even when the result is -1.
    int count = split_in_place(text, escapes, [&](char *arg) {
        if (stored < capacity - 1)
            array[stored++] = arg;
        else
            overflow = true;
    });
    if (overflow) {
        for (size_t i = 0; i < stored; ++i)
            array[i] = nullptr;
        return -1;
    }
    array[stored] = nullptr;
    return count;
}

int e_parse_argument_immutable_static(const char *text, char **array, size_t capacity, int escapes)
{
    if (!text || !array || capacity < 2)
        return -1;
    char *work = strdup(text);
    if (!work)
        return -1;
    int count = e_parse_argument_mutable_static(work, array, capacity, escapes);
    // The entries point into `work` until they are replaced here, so `work` can be freed only
    // after this loop. A count of -1 skips it.
    for (int i = 0; i < count; ++i) {
        char *copy = strdup(array[i]);
        if (!copy) {
            // Slots before i hold heap copies and are freed; those from i on still point into
            // `work` and are only cleared.
            free_entries(array, 0, i);
            for (int k = i; k < count; ++k)
                array[k] = nullptr;
            count = -1;
            break;
        }
        array[i] = copy;
    }
    free(work);
    return count;
}

int e_parse_argument_mutable_dynamic(char *text, vector *args, int escapes)
{
    if (!text || !is_pointer_vector(args))
        return -1;
    size_t former = args->count;
    bool failed = false;
    int count = split_in_place(text, escapes, [&](char *arg) {
        // After the first failed push nothing more is added, so cutting back to the former length
        // removes exactly what this call appended.
        if (!failed && vector_pushback(args, &arg) != 0)
            failed = true;
    });
    if (failed) {
        vector_resize(args, former);
        return -1;
    }
    return count;
}

int e_parse_argument_immutable_dynamic(const char *text, vector *args, int escapes)
{
    if (!text || !is_pointer_vector(args))
        return -1;
    char *work = strdup(text);
    if (!work)
        return -1;
    size_t former = args->count;
    int count = e_parse_argument_mutable_dynamic(work, args, escapes);
    char **slots = static_cast<char **>(args->data);
    // Starts at the former length, so entries the caller already had are neither copied nor freed.
    // If a copy fails, the vector is cut back before `work` goes away, and no entry is left
    // pointing into it.
    for (size_t i = former; count > 0 && i < args->count; ++i) {
        char *copy = strdup(slots[i]);
        if (!copy) {
            free_entries(slots, former, i);
            vector_resize(args, former);
            count = -1;
            break;
        }
        slots[i] = copy;
    }
    free(work);
    return count;
}

int e_append_raw_environment_variable(vector *block, const char *pair, int keep, size_t start)
{
    if (!block || block->elem_size != 1 || !pair)
        return 1;
    if (start > block->count)
        return 2;
    size_t name_len = name_length_with_equals(pair);
    if (name_len == 0)
        return 3;
    const char *data = static_cast<const char *>(block->data);
    const char *end = data + block->count;
    for (const char *entry = data + start; entry < end;) {
        const char *nul = static_cast<const char *>(memchr(entry, '\0', end - entry));
        // The last entry may lack a NUL; its length then runs to the end of the block, which keeps
        // the comparison within bounds.
        size_t entry_len = (nul ? nul : end) - entry;
        if (entry_len >= name_len && memcmp(entry, pair, name_len) == 0)
            return keep ? 0 : 4;
        if (!nul)
            break;
        entry = nul + 1;
    }
    if (vector_pushmulti(block, pair, strlen(pair) + 1) != 0)
        return 5;
    return 0;
}

int e_has_environment_variable(const vector *env, const char *text)
{
    if (!is_pointer_vector(env) || !text)
        return 1;
    const char *eq = strchr(text, '=');
    size_t name_len = eq ? static_cast<size_t>(eq - text) : strlen(text);
    char *const *entries = static_cast<char *const *>(env->data);
    for (size_t i = 0; i < env->count; ++i) {
        const char *entry = entries[i];
        // strncmp succeeds only if the entry has at least name_len bytes, so reading
        // entry[name_len] stays inside the text. The "=" test then rejects longer names.
        if (entry && strncmp(entry, text, name_len) == 0 && entry[name_len] == '=')
            return 1;
    }
    return 0;
}

int e_insert_environment_variable(vector *env, const char *pair)
{
    if (!is_pointer_vector(env))
        return 1;
    // Checked here because the name search below also accepts a text without "=".
    if (!pair || !strchr(pair, '='))
        return 2;
    if (e_has_environment_variable(env, pair))
        return 3;
    // The list refers to the caller's text, which must stay valid as long as the entry is used.
    if (vector_pushback(env, &pair) != 0)
        return 4;
    return 0;
}

int e_reload_environment(vector *env)
{
    if (!is_pointer_vector(env))
        return 1;
    vector *text = vector_new(1, 64);
    if (!text)
        return 2;
    RegDev *reg = GetRegDev();
    RegIterator it;
    if (!reg || !RegItBegin(reg, &it, "env/")) {
        vector_release(text);
        return 0;
    }
    int result = 0;
    while (it.present) {
        if (!build_variable(reg, &it, text)) {
            result = 1;
            break;
        }
        const char *built = static_cast<const char *>(text->data);
        // Names already in the list win, including those added earlier in this walk. Testing
        // before strdup spares a copy that would be thrown away.
        if (text->count && !e_has_environment_variable(env, built)) {
            char *copy = strdup(built);
            if (!copy || vector_pushback(env, &copy) != 0) {
                // The copy belongs to the list only once the push succeeds; until then it is freed
                // here, and a failed strdup makes this a free of null, which does nothing.
                free(copy);
                result = 1;
                break;
            }
        }
        if (!RegItNext(reg, &it))
            break;
    }
    // Every way out of the loop passes through here, so the iterator and the working buffer are
    // released on failure as well.
    RegItEnd(reg, &it);
    vector_release(text);
    return result;
}
