// sort below its modes: temporary runs (made new, removed on every way out and when a fatal
// signal ends the process), buffered output and line reading. The merge of runs is in
// sortmerge.cpp. Reports its failures with sort's messages.
#include "commands/sort/sort.hpp"
#include "lib/posix_mode.hpp"
#include "lib/random.hpp"

#include "util/paths.hpp"
#include "util/sigclean.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t OUTPUT_BUFFER = 128 * 1024;
constexpr int TEMPNAME_TRIES = 100;

// --- Temporary runs and their removal, also when a signal ends the process ---

sort_ctx *g_sort_live; // read by the signal handler

// Fault signals are left alone: after a fault of sort itself the run table cannot be trusted.
void caught_set(sigset_t *set)
{
    qx_fatal_signal_set(set, false);
}

void on_fatal_signal(int sig)
{
    if (sort_ctx *c = g_sort_live) {
        if (c->result_temp)
            unlink(c->result_temp);
        auto *runs = static_cast<sort_runentry *>(c->runs->data);
        for (size_t i = 0; i < c->runs->count; ++i)
            if (runs[i].temporary)
                unlink(runs[i].path);
    }
    qx_end_by_signal(sig);
}

} // namespace

void qx_sort_catch_signals(sort_ctx *c)
{
    g_sort_live = c;
    qx_catch_fatal_signals(on_fatal_signal, false);
}

namespace {

// Keeps the handler from seeing the run table half changed.
struct signal_block {
    sigset_t old;
    signal_block()
    {
        sigset_t set;
        caught_set(&set);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~signal_block() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

} // namespace

sort_runentry *qx_sort_run_entry(sort_ctx *c, size_t i)
{
    return vector_at_as<sort_runentry>(c->runs, i);
}

void qx_sort_drop_temp(sort_ctx *c, size_t i)
{
    signal_block guard;
    sort_runentry *r = qx_sort_run_entry(c, i);
    if (r->temporary)
        unlink(r->path);
    r->temporary = 0;
}

// Takes the last entry out of the table (a run that could not be written).
void qx_sort_forget_last_run(sort_ctx *c)
{
    if (c->ends && c->ends->count == c->runs->count) {
        free(vector_back_as<sort_runend>(c->ends)->last);
        vector_popback(c->ends);
    }
    qx_sort_drop_temp(c, c->runs->count - 1);
    signal_block guard;
    free(qx_sort_run_entry(c, c->runs->count - 1)->path);
    vector_popback(c->runs);
}

int qx_sort_add_run(sort_ctx *c, char *path)
{
    sort_runentry entry{path, 0};
    signal_block guard;
    if (!path || vector_pushback(c->runs, &entry) != 0) {
        free(path);
        return -1;
    }
    return 0;
}

void qx_sort_keep_end(sort_ctx *c)
{
    size_t n = qx_sort_run_count(&c->lines);
    if (c->ends_lost || n == 0)
        return;
    if (!c->ends && !(c->ends = vector_new(sizeof(sort_runend), 64))) {
        c->ends_lost = 1;
        return;
    }
    const char *rec = qx_sort_run_at(&c->lines, n - 1);
    size_t size = qx_sort_rec_len(rec) + 9;
    sort_runend end{static_cast<char *>(malloc(size)), n};
    if (end.last)
        memcpy(end.last, rec, size);
    if (!end.last || vector_pushback(c->ends, &end) != 0) {
        free(end.last);
        c->ends_lost = 1;
    }
}

void qx_sort_cleanup(sort_ctx *c)
{
    if (c->ends) {
        for (size_t i = 0; i < c->ends->count; ++i)
            free(vector_at_as<sort_runend>(c->ends, i)->last);
        vector_release(c->ends);
        c->ends = nullptr;
    }
    if (c->runs) {
        for (size_t i = 0; i < c->runs->count; ++i)
            qx_sort_drop_temp(c, i);
        g_sort_live = nullptr;
        qx_vector_release_charptr(c->runs); // entries start with their path
    }
    qx_sort_finish_result(c, false);
    qx_sort_run_free(&c->lines);
    qx_sort_reader_close(&c->in);
}

namespace {

void random_name_part(char *x, size_t n)
{
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[32];
    if (getrandom(bytes, n, GRND_NONBLOCK) != static_cast<ssize_t>(n))
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(qx_rand());
    for (size_t i = 0; i < n; ++i)
        x[i] = chars[bytes[i] % (sizeof chars - 1)];
}

} // namespace

// Creates a new temporary run (O_EXCL, mode 0600) and enters it in the run table.
// The descriptor, or TEMP_NONAME (reported here) or TEMP_NOOPEN (errno set, `name` holds it).
int qx_sort_tempname(sort_ctx *c, char name[256])
{
    const char *dir = c->ntmpdirs ? c->tmpdirs[c->next_tmpdir++ % c->ntmpdirs] : c->tmpdir;
    int n = snprintf(name, 256, "%s/sort.%i.XXXXXXXXXXXX", dir, static_cast<int>(getpid()));
    if (n < 0 || n >= 256) {
        qx_warn("sort", 0, "failed to make temp filename");
        return TEMP_NONAME;
    }
    for (int attempt = 0; attempt < TEMPNAME_TRIES; ++attempt) {
        random_name_part(name + n - 12, 12);
        signal_block guard;
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return TEMP_NOOPEN;
        }
        sort_runentry entry{strdup(name), 1};
        const char *why = nullptr;
        if (!entry.path)
            why = "out of memory: failed to duplicate temp filename";
        else if (vector_pushback(c->runs, &entry) != 0)
            why = "out of memory: failed to store temp filename";
        if (!why)
            return fd;
        free(entry.path);
        close(fd);
        unlink(name);
        qx_warn("sort", 0, "%s", why);
        return TEMP_NONAME;
    }
    errno = EEXIST;
    return TEMP_NOOPEN;
}

// --- Output ---

bool qx_sort_out_open(sort_out *o, int fd, char eol)
{
    *o = sort_out{fd, static_cast<char *>(malloc(OUTPUT_BUFFER)), 0, 0, eol};
    return o->buf != nullptr;
}

namespace {

void out_flush(sort_out *o)
{
    if (!o->failed && o->len && qx_full_write(o->fd, o->buf, o->len) != o->len)
        o->failed = 1;
    o->len = 0;
}

} // namespace

// One line and its newline.
void qx_sort_out_line(sort_out *o, const char *text, size_t len)
{
    if (o->failed)
        return;
    if (o->len + len + 1 > OUTPUT_BUFFER) {
        out_flush(o);
        if (len + 1 > OUTPUT_BUFFER) {
            if (!o->failed && qx_full_write(o->fd, text, len) != len)
                o->failed = 1;
            text = "";
            len = 0;
        }
    }
    memcpy(o->buf + o->len, text, len);
    o->buf[o->len + len] = o->eol;
    o->len += len + 1;
}

// A pass's line: the run number in front, then the line and its newline.
void qx_sort_out_tagged(sort_out *o, const char *tag, size_t taglen, const char *text, size_t len)
{
    if (o->failed)
        return;
    if (o->len + taglen > OUTPUT_BUFFER)
        out_flush(o);
    memcpy(o->buf + o->len, tag, taglen);
    o->len += taglen;
    qx_sort_out_line(o, text, len);
}

// Flushes, closes (unless standard output) and frees: true when everything was written.
bool qx_sort_out_close(sort_out *o)
{
    out_flush(o);
    if (o->fd != 1 && close(o->fd) != 0)
        o->failed = 1;
    free(o->buf);
    o->buf = nullptr;
    return !o->failed;
}

int qx_sort_open_result(sort_ctx *c)
{
    if (!c->output)
        return 1;
    // In place for what a rename would change: links, devices, FIFOs, files with other names.
    struct stat st;
    bool exists = lstat(c->output, &st) == 0;
    if (exists && !(S_ISREG(st.st_mode) && st.st_nlink == 1))
        return open(c->output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (exists) { // only a file sort may write is replaced
        int probe = open(c->output, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0)
            return -1;
        close(probe);
    }
    char *name = qx_sibling_tempname(c->output);
    int fd = -1;
    if (name) {
        signal_block guard;
        fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            c->result_temp = name;
    }
    if (fd < 0) { // no room for a name or a file beside it: write in place as before
        free(name);
        return open(c->output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (exists) {
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Another owner cannot be given; the mode below still holds.
        }
        fchmod(fd, st.st_mode & 07777);
    }
    return fd;
}

bool qx_sort_finish_result(sort_ctx *c, bool ok)
{
    char *name = c->result_temp;
    if (!name)
        return ok;
    {
        signal_block guard;
        c->result_temp = nullptr;
        if (ok && rename(name, c->output) != 0) {
            qx_report_errno("sort", c->output);
            ok = false;
        }
        if (!ok)
            unlink(name);
    }
    free(name);
    return ok;
}

const char *qx_sort_result_name(const sort_ctx *c)
{
    return c->output ? c->output : "-";
}

// --- Reading ---

int qx_sort_reader_open(sort_reader *r, int fd, size_t bufsize, char eol)
{
    *r = sort_reader{};
    r->eol = eol;
    return qx_lr_open(&r->lr, fd, bufsize);
}

void qx_sort_reader_close(sort_reader *r)
{
    qx_lr_close(&r->lr);
    free(r->held);
    r->held = nullptr;
}

namespace {

// Room in `held` for n more bytes of the line (with the lead before it and a byte after).
bool hold(sort_reader *r, const char *data, size_t n)
{
    if (r->held_len + n > r->held_cap) {
        size_t cap = r->held_cap ? r->held_cap : 256;
        while (cap < r->held_len + n)
            cap *= 2;
        // realloc: a large block grows in place (by remapping), never held twice
        char *bigger = static_cast<char *>(realloc(r->held, QX_SORT_RECORD_LEAD + cap + 1));
        if (!bigger)
            return false;
        r->held = bigger;
        r->held_cap = cap;
    }
    memcpy(r->held + QX_SORT_RECORD_LEAD + r->held_len, data, n);
    r->held_len += n;
    return true;
}

// The next line up to its end byte: in the read buffer where it lies whole, else gathered
// in `held`. A last line without its end byte, also one cut short by a read error (which
// the next call reports), is a line too.
int next_line(sort_reader *r, const char **text, size_t *len)
{
    if (r->held_given) {
        r->held_len = 0;
        r->held_given = false;
    }
    qx_linereader *lr = &r->lr;
    // Most lines lie whole in what was read.
    if (lr->pos < lr->end) {
        const char *data = lr->buf + lr->pos;
        if (const char *e = static_cast<const char *>(memchr(data, r->eol, lr->end - lr->pos))) {
            *text = data;
            *len = static_cast<size_t>(e - data);
            lr->pos += *len + 1;
            return 1;
        }
    }
    for (;;) {
        const char *data;
        size_t n;
        int rc = qx_lr_fill(&r->lr, &data, &n);
        if (rc <= 0) {
            if (r->held_len == 0) {
                if (rc < 0)
                    errno = r->lr.err;
                return rc < 0 ? -1 : 0;
            }
            *text = r->held + QX_SORT_RECORD_LEAD;
            *len = r->held_len;
            r->held_given = true;
            return 1;
        }
        const char *e = static_cast<const char *>(memchr(data, r->eol, n));
        size_t take = e ? static_cast<size_t>(e - data) : n;
        if (e && r->held_len == 0) {
            *text = data;
            *len = take;
            qx_lr_consume(&r->lr, take + 1);
            return 1;
        }
        if (!hold(r, data, take))
            return -2;
        qx_lr_consume(&r->lr, e ? take + 1 : take);
        if (e) {
            *text = r->held + QX_SORT_RECORD_LEAD;
            *len = r->held_len;
            r->held_given = true;
            return 1;
        }
    }
}

} // namespace

int qx_sort_getln(sort_reader *r, const char **text, size_t *len)
{
    int rc = next_line(r, text, len);
    // POSIX mode keeps a line's carriage returns, as GNU's sort does.
    if (rc == 1 && r->eol == '\n' && !qx_posix_mode)
        while (*len > 0 && (*text)[*len - 1] == '\r')
            --*len;
    return rc;
}

char *qx_sort_reader_take(sort_reader *r, const char *text)
{
    if (!r->held_given || text != r->held + QX_SORT_RECORD_LEAD)
        return nullptr;
    char *block = r->held;
    r->held = nullptr;
    r->held_len = r->held_cap = 0;
    r->held_given = false;
    return block;
}

void qx_sort_read_from(sort_reader *r, int fd)
{
    qx_lr_aim(&r->lr, fd);
    r->held_len = 0;
    r->held_given = false;
}

// Writes the in-memory run to `o` in order (with -u the first of equal lines) and empties it.
void qx_sort_dump(sort_ctx *c, sort_out *o)
{
    size_t n = qx_sort_run_count(&c->lines);
    const char *prev = nullptr;
    for (size_t i = 0; i < n; ++i) {
        const char *rec = qx_sort_run_at(&c->lines, i);
        if (c->unique && prev &&
            qx_sort_compare(&c->order, qx_sort_rec_text(prev), qx_sort_rec_len(prev), qx_sort_rec_text(rec),
                            qx_sort_rec_len(rec)) == 0)
            continue;
        qx_sort_out_line(o, qx_sort_rec_text(rec), qx_sort_rec_len(rec));
        prev = rec;
    }
    qx_sort_run_clear(&c->lines);
    c->used = 0;
}
