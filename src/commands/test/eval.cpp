// The evaluator of test and [: a recursive descent over the words with no precedence
// between -a and -o; the right side of either, and of "!", is the whole rest.
#include "commands/test/test.hpp"
#include "util/diag.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is(const char *word, const char *text)
{
    return strcmp(word, text) == 0;
}

void consume(qx_test_state *st, int n)
{
    st->words += n;
    st->count -= n;
}

int truth(bool value)
{
    return value ? 0 : 1;
}

// What "!" makes of a status: true and false swap, errors stay.
int negated(int status)
{
    return status < 0 ? status : 1 - status;
}

bool is_integer_op(const char *op)
{
    return op[0] == '-' && strlen(op) == 3 &&
           (is(op, "-eq") || is(op, "-ne") || is(op, "-lt") || is(op, "-le") || is(op, "-gt") || is(op, "-ge"));
}

bool compare_integers(const char *op, long long a, long long b)
{
    switch (op[1]) {
    case 'e': return a == b;
    case 'n': return a != b;
    case 'l': return op[2] == 't' ? a < b : a <= b;
    default: return op[2] == 't' ? a > b : a >= b;
    }
}

// A modification time strictly later than the other's; a file that cannot be examined
// is older than any that can.
bool newer(const char *a, const char *b)
{
    struct stat sa, sb;
    if (stat(a, &sa) != 0)
        return false;
    if (stat(b, &sb) != 0)
        return true;
    if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec)
        return sa.st_mtim.tv_sec > sb.st_mtim.tv_sec;
    return sa.st_mtim.tv_nsec > sb.st_mtim.tv_nsec;
}

// Two names that cannot be examined are not the same file.
bool same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool compare_files(const char *op, const char *a, const char *b)
{
    if (op[1] == 'e')
        return same_file(a, b);
    if (op[1] == 'n')
        return newer(a, b);
    return newer(b, a);
}

bool has_type(const char *path, mode_t type)
{
    struct stat st;
    return stat(path, &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// "-X": read as a unary operator wherever it stands, known letter or not.
bool is_dash_letter(const char *w)
{
    return w[0] == '-' && w[1] != '\0' && w[2] == '\0';
}

// What may follow a primary: a word before one of these stands for itself.
bool ends_primary(const char *w)
{
    return is(w, "-a") || is(w, "-o") || is(w, ")");
}

// "-t FD": FD is a decimal number, blanks around it allowed; one beyond any descriptor
// is no terminal.
int terminal(const char *fd)
{
    const char *p = fd;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char *digits = p + (*p == '+' || *p == '-');
    if (*digits < '0' || *digits > '9')
        return QX_TEST_BAD_UNARY;
    errno = 0;
    char *end = nullptr;
    long long n = strtoll(p, &end, 10);
    bool overflow = errno == ERANGE;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return QX_TEST_BAD_UNARY;
    if (overflow || n < 0 || n > INT_MAX)
        return 1;
    return truth(isatty(static_cast<int>(n)) == 1);
}

constexpr int NOT_BINARY = 2;

bool is_binary_op(const char *op)
{
    return is_integer_op(op) || is(op, "=") || is(op, "==") || is(op, "!=") || is(op, "-ef") || is(op, "-nt") ||
           is(op, "-ot");
}

// "<" and ">" order two words by their bytes. They are no binary operators of the
// evaluator's own: where a word already has a meaning beside them it keeps it, and they
// decide only what would be an error without them.
bool is_order_op(const char *op)
{
    return is(op, "<") || is(op, ">");
}

// Status of A OP B for a binary operator OP.
int compare(const char *a, const char *op, const char *b)
{
    if (is_order_op(op))
        return truth(op[0] == '<' ? strcmp(a, b) < 0 : strcmp(a, b) > 0);
    if (is_integer_op(op))
        return truth(compare_integers(op, atoll(a), atoll(b)));
    if (op[0] == '-')
        return truth(compare_files(op, a, b));
    bool equal = !is(op, "!=");
    return truth((strcmp(a, b) == 0) == equal);
}

// NOT_BINARY when the word after the left operand is no binary operator; else the status.
int binary(qx_test_state *st)
{
    char **w = st->words;
    const char *op = w[1];
    if (!is_binary_op(op))
        return NOT_BINARY;
    if (st->count < 3)
        return QX_TEST_MISSING;
    if (is_integer_op(op) && is(w[2], "-l")) {
        if (st->count < 4)
            return QX_TEST_MISSING;
        bool r = compare_integers(op, atoll(w[0]), static_cast<long long>(strlen(w[3])));
        consume(st, 4);
        return truth(r);
    }
    int r = compare(w[0], op, w[2]);
    consume(st, 3);
    return r;
}

// Status of a unary test, or QX_TEST_BAD_UNARY for an unknown letter.
int unary(char letter, const char *x)
{
    struct stat st;
    switch (letter) {
    case 'b': return truth(has_type(x, S_IFBLK));
    case 'c': return truth(has_type(x, S_IFCHR));
    case 'd': return truth(has_type(x, S_IFDIR));
    case 'f': return truth(has_type(x, S_IFREG));
    case 'p': return truth(has_type(x, S_IFIFO));
    case 'S': return truth(has_type(x, S_IFSOCK));
    case 'h':
    case 'L': return truth(lstat(x, &st) == 0 && S_ISLNK(st.st_mode));
    case 'e': return truth(access(x, F_OK) == 0);
    case 'r': return truth(access(x, R_OK) == 0);
    case 'w': return truth(access(x, W_OK) == 0);
    case 'x': return truth(access(x, X_OK) == 0);
    case 's': return truth(stat(x, &st) == 0 && st.st_size > 0);
    case 'n': return truth(x[0] != '\0');
    case 'z': return truth(x[0] == '\0');
    case 't': return terminal(x);
    case 'g': return truth(stat(x, &st) == 0 && (st.st_mode & S_ISGID));
    case 'u': return truth(stat(x, &st) == 0 && (st.st_mode & S_ISUID));
    case 'k': return truth(stat(x, &st) == 0 && (st.st_mode & S_ISVTX));
    case 'O': return truth(stat(x, &st) == 0 && st.st_uid == geteuid());
    case 'G': return truth(stat(x, &st) == 0 && st.st_gid == getegid());
    case 'N': // modified since it was last read
        return truth(stat(x, &st) == 0 && (st.st_mtim.tv_sec > st.st_atim.tv_sec ||
                                           (st.st_mtim.tv_sec == st.st_atim.tv_sec &&
                                            st.st_mtim.tv_nsec > st.st_atim.tv_nsec)));
    default: return QX_TEST_BAD_UNARY;
    }
}

int group(qx_test_state *st)
{
    if (st->count < 2)
        return QX_TEST_MISSING;
    consume(st, 1);
    ++st->groups;
    int r = qx_test_eval(st);
    --st->groups;
    if (r < 0 || st->count == 0 || !is(st->words[0], ")"))
        return QX_TEST_MISSING;
    consume(st, 1);
    return qx_test_eval_rest(st, r);
}

// "-l STRING": STRING's length in its place, evaluated from there.
int length_of(qx_test_state *st)
{
    if (st->count < 2)
        return QX_TEST_MISSING;
    consume(st, 1);
    snprintf(st->length_text, sizeof st->length_text, "%lli", static_cast<long long>(strlen(st->words[0])));
    st->words[0] = st->length_text;
    return qx_test_eval(st);
}

// POSIX's reading of one to four words by their count: a status, or a negative one where
// it gives no meaning either.
int by_count(int count, char **w)
{
    switch (count) {
    case 0:
        return 1;
    case 1:
        return truth(w[0][0] != '\0');
    case 2:
        if (is(w[0], "!"))
            return negated(by_count(1, w + 1));
        return is_dash_letter(w[0]) ? unary(w[0][1], w[1]) : QX_TEST_NOT_OP;
    case 3:
        if (is_binary_op(w[1]) || is_order_op(w[1]))
            return compare(w[0], w[1], w[2]);
        if (is(w[0], "!"))
            return negated(by_count(2, w + 1));
        if (is(w[0], "(") && is(w[2], ")"))
            return by_count(1, w + 1);
        return QX_TEST_NOT_OP;
    case 4:
        if (is(w[0], "!"))
            return negated(by_count(3, w + 1));
        if (is(w[0], "(") && is(w[3], ")"))
            return by_count(2, w + 1);
        return QX_TEST_NOT_OP;
    default:
        return QX_TEST_NOT_OP;
    }
}

// One expression from the current word, with what follows it.
int eval_here(qx_test_state *st);

} // namespace

void qx_test_init(qx_test_state *st, int count, char **words)
{
    st->words = words;
    st->count = count;
    st->groups = 0;
    st->depth = 0;
    st->length_text[0] = '\0';
}

int qx_test_expression(int count, char **words)
{
    // Three words around a binary operator are that comparison, "(" = ")" too, and a "!"
    // before them negates it; a word alone, and "!" with one word, test for a non-empty word.
    int lead = count == 4 && is(words[0], "!");
    if ((count - lead == 3 && is_binary_op(words[lead + 1])) || count <= 1 || (count == 2 && is(words[0], "!")))
        return by_count(count, words);
    // Elsewhere the evaluator decides, and the count rules give its errors a meaning. It
    // writes a "-l" length into its words, so short lists are evaluated in a copy.
    char *copy[4];
    char **eval_words = words;
    if (count <= 4) {
        memcpy(copy, words, static_cast<size_t>(count) * sizeof *copy);
        eval_words = copy;
    }
    qx_test_state st;
    qx_test_init(&st, count, eval_words);
    int r = qx_test_eval(&st);
    if (r >= 0 || count > 4)
        return r;
    int by_words = by_count(count, words);
    return by_words >= 0 ? by_words : r;
}

int qx_test_eval(qx_test_state *st)
{
    // Each level of nesting is a level of recursion: the stack bounds how deep it may go.
    if (st->depth >= QX_TEST_MAX_DEPTH)
        return QX_TEST_TOO_DEEP;
    ++st->depth;
    int r = eval_here(st);
    --st->depth;
    return r;
}

namespace {

int eval_here(qx_test_state *st)
{
    if (st->count <= 0)
        return QX_TEST_NO_EXPR;
    const char *w = st->words[0];
    if (is(w, "!")) {
        // A run of "!" is counted rather than recursed into, so no length of run can
        // exhaust the stack.
        int flips = 0;
        for (; st->count > 0 && is(st->words[0], "!"); consume(st, 1))
            flips ^= 1;
        int r = qx_test_eval(st);
        return flips ? negated(r) : r;
    }
    if (is(w, "("))
        return group(st);
    if (is(w, "-l"))
        return length_of(st);
    if (st->count == 1 && is_dash_letter(w))
        return QX_TEST_MISSING;
    if (st->count == 1 || (ends_primary(st->words[1]) && !is_dash_letter(w))) {
        // A word standing alone is true when it is not empty.
        int r = truth(w[0] != '\0');
        consume(st, 1);
        return qx_test_eval_rest(st, r);
    }
    int r = binary(st);
    if (r == NOT_BINARY) {
        if (!is_dash_letter(w) && st->count >= 3 && is_order_op(st->words[1])) {
            r = compare(w, st->words[1], st->words[2]);
            consume(st, 3);
            return qx_test_eval_rest(st, r);
        }
        if (w[0] != '-')
            return QX_TEST_NOT_OP;
        if (strlen(w) > 2)
            return QX_TEST_UNEXPECTED;
        r = unary(w[1], st->words[1]);
        if (r < 0)
            return r;
        consume(st, 2);
    } else if (r < 0) {
        return r;
    }
    return qx_test_eval_rest(st, r);
}

} // namespace

int qx_test_eval_rest(qx_test_state *st, int status)
{
    if (st->count <= 0)
        return status;
    const char *w = st->words[0];
    if (is(w, ")"))
        return st->groups > 0 ? status : QX_TEST_STRAY_CLOSE;
    if (is(w, "-a")) {
        consume(st, 1);
        return qx_test_eval(st) | status;
    }
    if (is(w, "-o")) {
        consume(st, 1);
        int r = qx_test_eval(st);
        if (r < 0)
            return r;
        return r == 0 || status == 0 ? 0 : 1;
    }
    return QX_TEST_UNEXPECTED;
}

// --- POSIX mode: GNU's test under POSIXLY_CORRECT ---
// POSIX's rules by word count for up to four words; past four, "!" binds tightest, then
// -a, then -o, with "(" ")" groups. Integers are decimal of any length; a syntax error is
// reported and gives status 2.

namespace {

struct posix_test {
    char **w;
    int argc;
    int pos;
    bool failed;
};

const char *command_name()
{
    return qx_command_name ? qx_command_name : "test";
}

bool fail(posix_test *t, const char *fmt, const char *arg)
{
    if (!t->failed)
        qx_warn(command_name(), 0, fmt, arg);
    t->failed = true;
    t->pos = t->argc;
    return false;
}

bool beyond(posix_test *t)
{
    return fail(t, "missing argument after '%s'", t->argc > 0 ? t->w[t->argc - 1] : "");
}

// Moves past one word; with `need`, a word must follow.
bool advance(posix_test *t, bool need)
{
    ++t->pos;
    return !need || t->pos < t->argc || beyond(t);
}

bool px_binop(const char *s)
{
    return is(s, "=") || is(s, "!=") || is(s, "==") || is(s, "-nt") || is(s, "-ot") || is(s, "-ef") || is_integer_op(s);
}

bool px_unop(const char *s)
{
    return is_dash_letter(s) && strchr("bcdefgGhkLnNOprsStuwxz", s[1]);
}

// A decimal integer with blanks around it and an optional sign: its sign and its digits
// without leading zeros; false when the text is none.
bool px_integer(const char *s, bool *negative, const char **digits, size_t *len)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    *negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    const char *d = s;
    while (*s >= '0' && *s <= '9')
        ++s;
    if (s == d)
        return false;
    const char *end = s;
    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s)
        return false;
    while (d + 1 < end && *d == '0')
        ++d;
    *digits = d;
    *len = static_cast<size_t>(end - d);
    if (*len == 1 && *d == '0')
        *negative = false;
    return true;
}

// -1, 0 or 1 as a is below, equal to or above b.
int px_intcmp(bool na, const char *a, size_t la, bool nb, const char *b, size_t lb)
{
    if (na != nb)
        return na ? -1 : 1;
    int mag = la != lb ? (la < lb ? -1 : 1) : strncmp(a, b, la) < 0 ? -1 : strncmp(a, b, la) > 0 ? 1 : 0;
    return na ? -mag : mag;
}

bool px_operand_int(posix_test *t, const char *text, bool is_length, const char *word, bool *neg, const char **d,
                    size_t *len, char *buf)
{
    if (is_length) {
        snprintf(buf, 24, "%zu", strlen(word));
        text = buf;
    }
    return px_integer(text, neg, d, len) || fail(t, "invalid integer '%s'", text);
}

// LEFT OP RIGHT at pos, "-l" before either integer allowed.
bool px_binary(posix_test *t, bool l_is_l)
{
    if (l_is_l)
        advance(t, false);
    int op = t->pos + 1;
    bool r_is_l = op < t->argc - 2 && is(t->w[op + 1], "-l");
    const char *o = t->w[op];
    const char *left = t->w[op - 1];
    const char *right = t->w[op + 1 + r_is_l];
    t->pos += 3 + r_is_l;
    if (is_integer_op(o)) {
        bool na, nb;
        const char *a, *b;
        size_t la, lb;
        char abuf[24], bbuf[24];
        if (!px_operand_int(t, left, l_is_l, left, &na, &a, &la, abuf) ||
            !px_operand_int(t, right, r_is_l, right, &nb, &b, &lb, bbuf))
            return false;
        int c = px_intcmp(na, a, la, nb, b, lb);
        switch (o[1]) {
        case 'e': return c == 0;
        case 'n': return c != 0;
        case 'l': return o[2] == 't' ? c < 0 : c <= 0;
        default: return o[2] == 't' ? c > 0 : c >= 0;
        }
    }
    if (o[0] == '-' && (l_is_l || r_is_l))
        return fail(t, "-%s does not accept -l", o + 1);
    if (o[0] == '-')
        return compare_files(o, left, right);
    return (strcmp(left, right) == 0) == !is(o, "!=");
}

bool px_unary(posix_test *t)
{
    char letter = t->w[t->pos][1];
    if (!advance(t, true))
        return false;
    const char *x = t->w[t->pos++];
    int r = unary(letter, x);
    return r < 0 ? fail(t, "invalid integer '%s'", x) : r == 0;
}

bool px_one(posix_test *t)
{
    return t->w[t->pos++][0] != '\0';
}

bool px_expr(posix_test *t);
bool px_posixtest(posix_test *t, int nargs);

bool px_two(posix_test *t)
{
    if (is(t->w[t->pos], "!")) {
        advance(t, false);
        return !px_one(t);
    }
    if (is_dash_letter(t->w[t->pos]))
        return px_unop(t->w[t->pos]) ? px_unary(t) : fail(t, "'%s': unary operator expected", t->w[t->pos]);
    return beyond(t);
}

bool px_three(posix_test *t)
{
    char **w = t->w + t->pos;
    if (px_binop(w[1]))
        return px_binary(t, false);
    if (is(w[0], "!")) {
        advance(t, true);
        return !px_two(t);
    }
    if (is(w[0], "(") && is(w[2], ")")) {
        advance(t, false);
        bool v = px_one(t);
        advance(t, false);
        return v;
    }
    if (is(w[1], "-a") || is(w[1], "-o"))
        return px_expr(t);
    return fail(t, "'%s': binary operator expected", w[1]);
}

bool px_term(posix_test *t)
{
    if (t->pos >= t->argc)
        return beyond(t);
    bool invert = false;
    while (t->pos < t->argc && is(t->w[t->pos], "!")) {
        if (!advance(t, true))
            return false;
        invert = !invert;
    }
    bool v;
    char **w = t->w;
    int left = t->argc - t->pos;
    if (is(w[t->pos], "(")) {
        if (!advance(t, true))
            return false;
        int nargs = 1;
        while (t->pos + nargs < t->argc && !is(w[t->pos + nargs], ")"))
            if (++nargs == 4) {
                nargs = t->argc - t->pos;
                break;
            }
        v = px_posixtest(t, nargs);
        if (t->failed)
            return false;
        if (t->pos >= t->argc)
            return fail(t, "')' expected%s", "");
        if (!is(w[t->pos], ")"))
            return fail(t, "')' expected, found '%s'", w[t->pos]);
        advance(t, false);
    } else if (left >= 4 && is(w[t->pos], "-l") && px_binop(w[t->pos + 2])) {
        v = px_binary(t, true);
    } else if (left >= 3 && px_binop(w[t->pos + 1])) {
        v = px_binary(t, false);
    } else if (is_dash_letter(w[t->pos])) {
        v = px_unop(w[t->pos]) ? px_unary(t) : fail(t, "'%s': unary operator expected", w[t->pos]);
    } else {
        v = px_one(t);
    }
    return invert != v;
}

bool px_and(posix_test *t)
{
    bool v = px_term(t);
    while (!t->failed && t->pos < t->argc && is(t->w[t->pos], "-a")) {
        advance(t, false);
        v = px_term(t) && v;
    }
    return v;
}

bool px_expr(posix_test *t)
{
    if (t->pos >= t->argc)
        return beyond(t);
    bool v = px_and(t);
    while (!t->failed && t->pos < t->argc && is(t->w[t->pos], "-o")) {
        advance(t, false);
        v = px_and(t) || v;
    }
    return v;
}

bool px_posixtest(posix_test *t, int nargs)
{
    switch (nargs) {
    case 1: return px_one(t);
    case 2: return px_two(t);
    case 3: return px_three(t);
    case 4:
        if (is(t->w[t->pos], "!")) {
            advance(t, true);
            return !px_three(t);
        }
        if (is(t->w[t->pos], "(") && is(t->w[t->pos + 3], ")")) {
            advance(t, false);
            bool v = px_two(t);
            advance(t, false);
            return v;
        }
        return px_expr(t);
    default: return px_expr(t);
    }
}

} // namespace

int qx_test_posix(int count, char **words)
{
    if (count <= 0)
        return 1;
    posix_test t{words, count, 0, false};
    bool v = px_posixtest(&t, count);
    if (!t.failed && t.pos < t.argc)
        fail(&t, "extra argument '%s'", t.w[t.pos]);
    return t.failed ? 2 : v ? 0 : 1;
}
