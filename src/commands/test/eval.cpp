// The evaluator of test and [: a recursive descent over the words with no precedence
// between -a and -o; the right side of either, and of "!", is the whole rest.
#include "commands/test/test.hpp"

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

// NOT_BINARY when the word after the left operand is no binary operator; else the status.
int binary(qx_test_state *st)
{
    char **w = st->words;
    const char *op = w[1];
    if (is_integer_op(op)) {
        if (st->count < 3)
            return QX_TEST_MISSING;
        long long left = atoll(w[0]);
        if (is(w[2], "-l")) {
            if (st->count < 4)
                return QX_TEST_MISSING;
            bool r = compare_integers(op, left, static_cast<long long>(strlen(w[3])));
            consume(st, 4);
            return truth(r);
        }
        bool r = compare_integers(op, left, atoll(w[2]));
        consume(st, 3);
        return truth(r);
    }
    bool equal = is(op, "=") || is(op, "==");
    if (equal || is(op, "!=")) {
        if (st->count < 3)
            return QX_TEST_MISSING;
        bool r = (strcmp(w[0], w[2]) == 0) == equal;
        consume(st, 3);
        return truth(r);
    }
    if (is(op, "-ef") || is(op, "-nt") || is(op, "-ot")) {
        if (st->count < 3)
            return QX_TEST_MISSING;
        bool r = compare_files(op, w[0], w[2]);
        consume(st, 3);
        return truth(r);
    }
    return NOT_BINARY;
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

} // namespace

void qx_test_init(qx_test_state *st, int count, char **words)
{
    st->words = words;
    st->count = count;
    st->groups = 0;
    st->length_text[0] = '\0';
}

int qx_test_eval(qx_test_state *st)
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
        return r < 0 || flips == 0 ? r : r == 0 ? 1 : 0;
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
