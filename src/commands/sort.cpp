// sort: sorts, merges or checks lines; an external merge sort within a memory budget.
#include "front/util.hpp"
#include "lib/linereader.hpp"
#include "lib/option.hpp"
#include "lib/sortlines.hpp"
#include "lib/vector.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Collects lines in an in-memory run and, whenever their counted size reaches the budget, sorts
// them and spills them to a temporary file listed in the run table. At the end a heap merges the
// spilled runs and the lines still in memory into the result; without a spill the in-memory run is
// written directly. Merge mode fills the run table with the named files and uses the same merge,
// while check mode just compares neighbouring lines. The signal handler reads the run table to
// unlink temporary files, so the table is changed with those signals blocked until cleanup
// detaches it.
constexpr const char *usage_lines[] = {
    "Usage: sort [OPTION]... [FILE]...\n",
    "Sort lines of text files.\n",
    "\n",
    "    -b    ignore leading blanks\n",
    "    -c    check for sorted input; do not sort\n",
    "    -C    like -c, but do not report first bad line\n",
    "    -f    fold lower case to upper case characters\n",
    "    -m    merge already sorted files; do not sort\n",
    "    -o    FILE -- write result to FILE instead of standard output\n",
    "    -r    reverse the result of comparisons\n",
    "    -S    SIZE -- use SIZE for main memory buffer\n",
};

// One mebibyte, measured against sort_ctx::used, which counts the text of each line plus 9.
constexpr uint64_t DEFAULT_BUDGET = 1048576;
constexpr size_t INPUT_BUFFER = 128 * 1024;
constexpr size_t RUN_BUFFER = 32 * 1024;
constexpr size_t OUTPUT_BUFFER = 128 * 1024;
// Upper limit on runs merged at once; qx_sort_merge_all lowers it when few descriptors are
// allowed.
constexpr size_t MAX_FANIN = 256;
constexpr int TEMPNAME_TRIES = 100;

// One file to merge; temporary runs are removed once merged (and on every way out).
struct sort_runentry {
    // A heap copy owned by the entry. It has to stay the first member, because cleanup passes the
    // whole table to qx_vector_release_charptr.
    char *path;
    uint8_t temporary;
};
static_assert(sizeof(sort_runentry) == 16);

// Everything one invocation needs. It lives on the stack of qx_sort, and g_sort_live points to it
// while signals are caught, so that pointer must be cleared before qx_sort returns.
struct sort_ctx {
    int ignore_blanks;
    int check;
    int quiet;
    int fold;
    int merge;
    int reverse;
    uint64_t budget;
    // Grows with each line added and goes back to 0 when qx_sort_dump empties the run.
    uint64_t used;
    // Null means standard output.
    const char *output;
    qx_sort_run lines; // the in-memory run
    vector *runs;      // sort_runentry
    qx_linereader in;
    const char *tmpdir;
    qx_sort_order order;
};

// Buffered output on a descriptor; the first failed write is kept.
struct sort_out {
    int fd;
    char *buf;
    size_t len;
    int failed;
};

int qx_sort_check(sort_ctx *c, int argc, char **argv);
int qx_sort_default(sort_ctx *c, int argc, char **argv);
int qx_sort_mergemode(sort_ctx *c, int argc, char **argv);
void qx_sort_cleanup(sort_ctx *c);
void qx_sort_catch_signals(sort_ctx *c);

int usage()
{
    return qx_print_lines(usage_lines);
}

} // namespace

int qx_sort(int argc, char **argv)
{
    sort_ctx c{};
    c.budget = DEFAULT_BUDGET;
    // Both -c and -C set c.check, so this separate flag is needed to notice that the two were
    // given together.
    int saw_c = 0;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    for (int opt; (opt = e_getoption(&st)) != E_OPT_END;) {
        int64_t size = 0;
        switch (opt) {
        case E_OPT_HELP: return usage();
        case 'b': c.ignore_blanks = 1; break;
        case 'c': c.check = saw_c = 1; break;
        case 'C': c.check = c.quiet = 1; break;
        case 'f': c.fold = 1; break;
        case 'm': c.merge = 1; break;
        case 'r': c.reverse = 1; break;
        case 'o':
            if (!(c.output = e_opt_getstr(&st)))
                return usage();
            break;
        case 'S':
            if (e_opt_getsize(&st, &size) != 0)
                return usage();
            c.budget = static_cast<uint64_t>(size);
            break;
        default:
            fprintf(stderr, "sort: unknown switch: -%c\n", opt);
            return 100;
        }
    }
    if (saw_c && c.quiet) {
        fputs("sort: options '-cC' are incompatible\n", stderr);
        return 2;
    }
    c.order = qx_sort_order{c.ignore_blanks, c.fold, c.reverse};
    // TEMP wins over TMP, and a variable that is set but empty counts as unset.
    const char *tmp = getenv("TEMP");
    if (!tmp || !*tmp)
        tmp = getenv("TMP");
    c.tmpdir = tmp && *tmp ? tmp : "/tmp";
    // Descriptor 0 is just a starting value here: aim_reader points this one reader, with its
    // buffer, at each input in turn.
    if (qx_lr_open(&c.in, 0, INPUT_BUFFER) < 0) {
        fputs("sort: out of memory: could not create internal line buffer\n", stderr);
        return 2;
    }
    if (qx_sort_run_init(&c.lines) < 0) {
        qx_lr_close(&c.in);
        fputs("sort: out of memory: could not create internal deque\n", stderr);
        return 2;
    }
    c.runs = vector_new(sizeof(sort_runentry), static_cast<size_t>(argc));
    int status;
    if (!c.runs) {
        fputs("sort: out of memory: could not create internal vector\n", stderr);
        status = 2;
    } else if (c.check) {
        status = qx_sort_check(&c, argc, argv);
    } else {
        // Must come after the run table exists, because the handler follows c->runs without a null
        // check. Check mode creates no temporary files and leaves the signals as they are.
        qx_sort_catch_signals(&c);
        status = c.merge ? qx_sort_mergemode(&c, argc, argv) : qx_sort_default(&c, argc, argv);
    }
    qx_sort_cleanup(&c);
    return status;
}

namespace {

// --- Temporary runs and their removal, also when a signal ends the process ---

sort_ctx *g_sort_live; // read by the signal handler

constexpr int caught_signals[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};

// Unlinks the entries marked temporary, so input files named in merge mode are left alone. The
// default action is then restored and the signal raised again, which lets the parent process see
// the real cause of death. The signal is blocked while its handler runs, so the raise takes effect
// on return.
void on_fatal_signal(int sig)
{
    if (sort_ctx *c = g_sort_live) {
        auto *runs = static_cast<sort_runentry *>(c->runs->data);
        for (size_t i = 0; i < c->runs->count; ++i)
            if (runs[i].temporary)
                unlink(runs[i].path);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void qx_sort_catch_signals(sort_ctx *c)
{
    // Set before the first handler is installed, so a signal that arrives halfway through the loop
    // already finds the table.
    g_sort_live = c;
    for (int sig : caught_signals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // a signal the caller chose to ignore stays ignored
        struct sigaction sa{};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

// Keeps the handler from seeing the run table half changed.
struct signal_block {
    sigset_t old;
    signal_block()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : caught_signals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    // Puts back the saved mask instead of unblocking the four signals, so one that was blocked
    // earlier stays blocked. A signal that arrived meanwhile is delivered here, when the table is
    // whole again.
    ~signal_block() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

sort_runentry *run_at(sort_ctx *c, size_t i)
{
    return vector_at_as<sort_runentry>(c->runs, i);
}

// Removes a temporary run's file now; its entry stays, no longer temporary.
void drop_temp(sort_ctx *c, size_t i)
{
    // Holds the unlink and the cleared flag together. A signal between them would make the handler
    // unlink the same name a second time.
    signal_block guard;
    sort_runentry *r = run_at(c, i);
    if (r->temporary)
        unlink(r->path);
    r->temporary = 0;
}

// Takes the last entry out of the table (a run that could not be written).
void forget_last_run(sort_ctx *c)
{
    drop_temp(c, c->runs->count - 1);
    // Covers the free and the pop as one step, so the handler finds the entry either complete or
    // gone.
    signal_block guard;
    free(run_at(c, c->runs->count - 1)->path);
    vector_popback(c->runs);
}

void qx_sort_cleanup(sort_ctx *c)
{
    if (c->runs) {
        for (size_t i = 0; i < c->runs->count; ++i)
            drop_temp(c, i);
        // Cleared before the table is released, since a signal arriving later would otherwise walk
        // freed memory.
        g_sort_live = nullptr;
        qx_vector_release_charptr(c->runs); // entries start with their path
    }
    qx_sort_run_free(&c->lines);
    qx_lr_close(&c->in);
}

// Both values are negative, so a plain test for a negative descriptor catches either one. They
// differ in who reports: after TEMP_NOOPEN the caller still has to.
enum { TEMP_NONAME = -1, TEMP_NOOPEN = -2 };

// Fills n characters without a terminator; n may be at most 32, the size of the local byte array.
void random_name_part(char *x, size_t n)
{
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[32];
    // The call may fail or return too few bytes instead of waiting. Weaker values from rand() will
    // do, because a name already taken is caught by O_EXCL and drawn again.
    if (getrandom(bytes, n, GRND_NONBLOCK) != static_cast<ssize_t>(n))
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(rand());
    // The remainder by 62 picks a character: byte 61 gives '9', 62 wraps to 'A' and 200 gives 'O'.
    for (size_t i = 0; i < n; ++i)
        x[i] = chars[bytes[i] % (sizeof chars - 1)];
}

// Creates a new temporary run (O_EXCL, mode 0600) and enters it in the run table.
// The descriptor, or TEMP_NONAME (reported here) or TEMP_NOOPEN (errno set, `name` holds it).
int qx_sort_tempname(sort_ctx *c, char name[256])
{
    int n = snprintf(name, 256, "%s/sort.%i.XXXXXXXXXXXX", c->tmpdir, static_cast<int>(getpid()));
    // snprintf returns the length it wanted, so 256 or more means the name was cut and its random
    // tail would not be complete.
    if (n < 0 || n >= 256) {
        fputs("sort: failed to make temp filename\n", stderr);
        return TEMP_NONAME;
    }
    for (int attempt = 0; attempt < TEMPNAME_TRIES; ++attempt) {
        // Overwrites just the twelve X characters. With "/tmp" and process 42 the name has 25
        // characters, so writing starts at offset 13.
        random_name_part(name + n - 12, 12);
        // Held from before the file exists until its entry is stored. A signal in between would
        // otherwise end the process with a file on disk that the table does not know. Each retry
        // releases the block, so a waiting signal gets through between attempts.
        signal_block guard;
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Another random name only helps when this one was taken; other errors go straight to
            // the caller.
            if (errno == EEXIST)
                continue;
            return TEMP_NOOPEN;
        }
        sort_runentry entry{strdup(name), 1};
        const char *why = nullptr;
        if (!entry.path)
            why = "sort: out of memory: failed to duplicate temp filename\n";
        else if (vector_pushback(c->runs, &entry) != 0)
            why = "sort: out of memory: failed to store temp filename\n";
        if (!why)
            return fd;
        // No table entry will remove this file later, so it is closed and unlinked here. The path
        // may be null, which free accepts.
        free(entry.path);
        close(fd);
        unlink(name);
        fputs(why, stderr);
        return TEMP_NONAME;
    }
    // Callers print errno after TEMP_NOOPEN, so it is set explicitly once every attempt has met an
    // existing name.
    errno = EEXIST;
    return TEMP_NOOPEN;
}

// --- Output ---

bool out_open(sort_out *o, int fd)
{
    *o = sort_out{fd, static_cast<char *>(malloc(OUTPUT_BUFFER)), 0, 0};
    // On failure the descriptor stays open, and each caller closes it.
    return o->buf != nullptr;
}

void out_flush(sort_out *o)
{
    if (!o->failed && o->len && qx_full_write(o->fd, o->buf, o->len) != o->len)
        o->failed = 1;
    // Reset even after a failed write, because out_line goes on to copy into the buffer right
    // after a flush and counts on it being empty.
    o->len = 0;
}

// One line and its newline.
void out_line(sort_out *o, const char *text, size_t len)
{
    if (o->failed)
        return;
    if (o->len + len + 1 > OUTPUT_BUFFER) {
        // Earlier lines have to leave the buffer first, or a long line written directly would
        // overtake them.
        out_flush(o);
        // A line of 131072 bytes needs 131073 with its newline, one more than the buffer holds.
        // Its text is then written directly, and the emptied text lets only the newline pass
        // through the buffer below.
        if (len + 1 > OUTPUT_BUFFER) {
            if (!o->failed && qx_full_write(o->fd, text, len) != len)
                o->failed = 1;
            text = "";
            len = 0;
        }
    }
    memcpy(o->buf + o->len, text, len);
    o->buf[o->len + len] = '\n';
    o->len += len + 1;
}

// Flushes, closes (unless standard output) and frees: true when everything was written.
bool out_close(sort_out *o)
{
    out_flush(o);
    // An error may show up only on close, so it counts as a failed write. Standard output is left
    // open.
    if (o->fd != 1 && close(o->fd) != 0)
        o->failed = 1;
    free(o->buf);
    o->buf = nullptr;
    return !o->failed;
}

// Opens -o FILE (or takes standard output) for the result.
int open_result(const sort_ctx *c)
{
    // Opening empties an existing file. Sort mode therefore calls this after reading its inputs,
    // and merge mode first copies any input that is the same file. Callers recognise standard
    // output by the value 1 and do not close it.
    return c->output ? open(c->output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : 1;
}

const char *result_name(const sort_ctx *c)
{
    return c->output ? c->output : "-";
}

// --- Reading ---

// The next line without its trailing newline and carriage returns: 1, 0 end, -1 read
// error, -2 no memory.
int qx_sort_getln(qx_linereader *r, const char **text, size_t *len)
{
    int rc = qx_lr_line(r, text, len);
    // "ab\r\n" shrinks from 4 bytes to 2. A blank line comes back as length 0 with result 1, which
    // sets it apart from the end of input. After a read error the reader's own error code is put
    // into errno for the caller's message.
    if (rc == 1)
        while (*len > 0 && ((*text)[*len - 1] == '\n' || (*text)[*len - 1] == '\r'))
            --*len;
    else if (rc == -1)
        errno = r->err;
    return rc;
}

// Drops whatever was buffered and clears the end and error marks; with the old end mark the next
// input would seem finished at once. The previous descriptor is not closed.
void aim_reader(qx_linereader *r, int fd)
{
    r->fd = fd;
    r->pos = r->end = 0;
    r->eof = r->err = 0;
}

// --- Sorting ---

// Writes the in-memory run to `o` in order and empties it.
void qx_sort_dump(sort_ctx *c, sort_out *o)
{
    size_t n = qx_sort_run_count(&c->lines);
    for (size_t i = 0; i < n; ++i) {
        const char *rec = qx_sort_run_at(&c->lines, i);
        out_line(o, qx_sort_rec_text(rec), qx_sort_rec_len(rec));
    }
    // Write errors are only noted in `o`, so by the time out_close reports one the lines are
    // already gone from memory.
    qx_sort_run_clear(&c->lines);
    c->used = 0;
}

// Sorts the in-memory run and writes it to a new temporary run: 0, or 2 (reported).
int qx_sort_spill(sort_ctx *c)
{
    qx_sort_run_sort(&c->lines, &c->order);
    char name[256];
    int fd = qx_sort_tempname(c, name);
    if (fd == TEMP_NONAME)
        return 2;
    if (fd == TEMP_NOOPEN) {
        qx_report("sort", name, strerror(errno));
        fprintf(stderr, "sort: %s: could not create temporary file\n", name);
        return 2;
    }
    sort_out o;
    bool ok = out_open(&o, fd);
    if (ok) {
        qx_sort_dump(c, &o);
        ok = out_close(&o);
    } else {
        close(fd);
    }
    if (!ok) {
        fprintf(stderr, "sort: %s: I/O error\n", name);
        fprintf(stderr, "sort: %s: could not create temporary file\n", name);
        // Nothing was pushed since the run was created, so it is still the last entry; this
        // removes both the partial file and that entry.
        forget_last_run(c);
        return 2;
    }
    return 0;
}

// Reads one input into the in-memory run, spilling whenever the budget is used up.
// 0, or 2 (reported).
int qx_sort_sort(sort_ctx *c, int fd, const char *name)
{
    aim_reader(&c->in, fd);
    for (;;) {
        const char *text;
        size_t len;
        int rc = qx_sort_getln(&c->in, &text, &len);
        if (rc == 0)
            return 0;
        if (rc == -1) {
            qx_report_errno("sort", name);
            return 2;
        }
        // Every run holds at least one line, however small the budget.
        if (rc == 1 && c->used >= c->budget && qx_sort_run_count(&c->lines) > 0 && qx_sort_spill(c) != 0)
            return 2;
        // A spill just before this uses neither the reader nor its buffer, so `text` still holds
        // the line that triggered it and goes into the emptied run.
        if (rc == -2 || qx_sort_run_add(&c->lines, &c->order, text, len) != 0) {
            fprintf(stderr, "sort: %s: out of memory\n", name);
            return 2;
        }
        // With a budget of 20 and lines of 3 bytes, each line counts 12. After two lines the sum
        // is 24, so the third one causes a spill before it is added.
        c->used += len + 9;
    }
}

// --- Merging ---

struct merge_slot {
    qx_linereader r;
    int fd;          // -1: the in-memory run
    size_t run;      // entry in the run table
    size_t mem_next; // in-memory run: the next record
    const char *text;
    size_t len;
    // Computed by slot_next for each line, so that most unequal lines can be ordered without
    // comparing their text.
    uint64_t key;
};

// The arrays heap and pos mirror each other: pos[heap[i]] == i for each i below nheap. Open slots
// fill 0 to nslots - 1 without gaps, and during the merge each of them is in the heap.
struct merger {
    sort_ctx *c;
    merge_slot *slots;
    size_t nslots;
    size_t *heap; // slot numbers, smallest line (then lowest slot) on top
    size_t *pos;  // where each slot sits in the heap
    size_t nheap;
};

// Different keys decide at once, and -r has to be applied to them here; qx_sort_compare receives
// the direction through the order. Equal lines go to the lower slot number, so two different slots
// never tie.
bool slot_less(const merger *m, size_t a, size_t b)
{
    const merge_slot &x = m->slots[a], &y = m->slots[b];
    if (x.key != y.key)
        return m->c->reverse ? x.key > y.key : x.key < y.key;
    int cmp = qx_sort_compare(&m->c->order, x.text, x.len, y.text, y.len);
    return cmp < 0 || (cmp == 0 && a < b);
}

// Heap entries are written only through this function, which is what keeps pos in step with heap.
void heap_set(merger *m, size_t at, size_t slot)
{
    m->heap[at] = slot;
    m->pos[slot] = at;
}

// Moves larger parents down and stores the slot once, where it comes to rest. The parent of
// position 5 is (5 - 1) / 2 = 2.
void sift_up(merger *m, size_t at)
{
    size_t slot = m->heap[at];
    while (at > 0 && slot_less(m, slot, m->heap[(at - 1) / 2])) {
        heap_set(m, at, m->heap[(at - 1) / 2]);
        at = (at - 1) / 2;
    }
    heap_set(m, at, slot);
}

void sift_down(merger *m, size_t at)
{
    size_t slot = m->heap[at];
    for (;;) {
        size_t child = 2 * at + 1;
        if (child >= m->nheap)
            break;
        // The smaller child has to move up, or it would end below a larger one. Position 1 has
        // children 3 and 4, and the second may not exist.
        if (child + 1 < m->nheap && slot_less(m, m->heap[child + 1], m->heap[child]))
            ++child;
        if (!slot_less(m, m->heap[child], slot))
            break;
        heap_set(m, at, m->heap[child]);
        at = child;
    }
    heap_set(m, at, slot);
}

// The slot's next line: 1, 0 end, -1 read error, -2 no memory.
int slot_next(merger *m, merge_slot *s)
{
    int rc;
    // The in-memory run is read record by record and must already be sorted. The slot points into
    // its records, so the run has to stay untouched until the merge is over.
    if (s->fd < 0) {
        qx_sort_run *lines = &m->c->lines;
        if (s->mem_next >= qx_sort_run_count(lines))
            return 0;
        const char *rec = qx_sort_run_at(lines, s->mem_next++);
        s->text = qx_sort_rec_text(rec);
        s->len = qx_sort_rec_len(rec);
        rc = 1;
    } else {
        rc = qx_sort_getln(&s->r, &s->text, &s->len);
    }
    if (rc == 1)
        s->key = qx_sort_key(&m->c->order, s->text, s->len);
    return rc;
}

// A temporary run is deleted as soon as it has been used up, which gives its disk space back
// during the merge. drop_temp checks the flag, so a file named by the user survives.
void slot_close(merger *m, merge_slot *s)
{
    if (s->fd < 0)
        return;
    close(s->fd);
    qx_lr_close(&s->r);
    drop_temp(m->c, s->run);
}

// A finished run leaves the heap; as in a plain scan of the slots, the last slot takes its
// place, so ties keep going to the lower slot number.
void slot_finish(merger *m, size_t t)
{
    slot_close(m, &m->slots[t]);
    // Relies on t being at the top of the heap, as it is when merger_run passes heap[0]. The last
    // leaf takes the top place and sinks to where it belongs.
    heap_set(m, 0, m->heap[--m->nheap]);
    if (m->nheap > 0)
        sift_down(m, 0);
    size_t last = --m->nslots;
    if (t != last) {
        // The descriptor and reader move along with the copy. The old place now lies beyond
        // nslots, so merger_free does not close them twice.
        m->slots[t] = m->slots[last];
        size_t at = m->pos[last];
        heap_set(m, at, t);
        // A lower number wins ties. If slot 0 of three ends, slot 2 becomes slot 0 and now goes
        // ahead of an equal line in slot 1, so it may have to rise.
        sift_up(m, at);
    }
}

// Also works after merger_open failed early: the arrays may be null, and nslots counts just the
// slots that were fully opened.
void merger_free(merger *m)
{
    for (size_t i = 0; i < m->nslots; ++i)
        slot_close(m, &m->slots[i]);
    free(m->slots);
    free(m->heap);
    free(m->pos);
}

// Opens runs [lo, hi) and reads their first lines: 0, or 2 (reported).
int merger_open(merger *m, size_t lo, size_t hi, bool with_memory)
{
    size_t n = hi - lo + (with_memory ? 1 : 0);
    // Asks for at least one element, because calloc may return null for a size of zero and that
    // would look like lack of memory.
    m->slots = static_cast<merge_slot *>(calloc(n ? n : 1, sizeof(merge_slot)));
    m->heap = static_cast<size_t *>(calloc(n ? n : 1, sizeof(size_t)));
    m->pos = static_cast<size_t *>(calloc(n ? n : 1, sizeof(size_t)));
    if (!m->slots || !m->heap || !m->pos) {
        fputs("sort: out of memory while merge\n", stderr);
        return 2;
    }
    for (size_t i = lo; i < hi; ++i) {
        const char *path = run_at(m->c, i)->path;
        merge_slot *s = &m->slots[m->nslots];
        *s = merge_slot{};
        s->run = i;
        s->fd = open(path, O_RDONLY | O_CLOEXEC);
        if (s->fd < 0) {
            fprintf(stderr, "sort: %s: no such file or directory\n", path);
            return 2;
        }
        if (qx_lr_open(&s->r, s->fd, RUN_BUFFER) < 0) {
            close(s->fd);
            fputs("sort: out of memory while merge\n", stderr);
            return 2;
        }
        // Counted only once both descriptor and reader are open. Failures above clean up after
        // themselves; from here on merger_free closes the slot.
        ++m->nslots;
        if (slot_next(m, s) != 1) {
            fprintf(stderr, "sort: %s: failed to read file\n", path);
            return 2;
        }
    }
    if (with_memory) {
        merge_slot *s = &m->slots[m->nslots++];
        *s = merge_slot{};
        s->fd = -1;
        // The result can be ignored because callers ask for the in-memory run only when it holds
        // at least one line.
        slot_next(m, s);
    }
    // The heap is built after all first lines are loaded, since sift_up compares them.
    for (size_t i = 0; i < m->nslots; ++i) {
        heap_set(m, m->nheap++, i);
        sift_up(m, m->nheap - 1);
    }
    return 0;
}

// Writes the merge of the open slots to `o`: 0, or 2 after a failed read (reported).
int merger_run(merger *m, sort_out *o)
{
    int status = 0;
    while (m->nheap > 0 && !o->failed) {
        size_t t = m->heap[0];
        merge_slot *s = &m->slots[t];
        out_line(o, s->text, s->len);
        int rc = slot_next(m, s);
        if (rc == 1) {
            // The run is sorted, so its next line does not belong before the one just written and
            // the slot can only sink.
            sift_down(m, 0);
            continue;
        }
        // Looked up before slot_finish reuses the slot. The in-memory slot has run number 0, whose
        // path is fetched but not printed, because that slot ends with 0 and never with an error.
        const char *path = run_at(m->c, s->run)->path;
        // A run that fails is reported and then leaves like one that ended. The others are still
        // merged, and the status keeps the 2.
        if (rc == -1) {
            qx_report_errno("sort", path);
            status = 2;
        } else if (rc == -2) {
            fprintf(stderr, "sort: %s: out of memory while reading line\n", path);
            status = 2;
        }
        slot_finish(m, t);
    }
    return status;
}

// Merges runs [lo, hi), and the in-memory run after them, into a new temporary run or the
// result. 0, or 2 (reported).
int qx_sort_merge(sort_ctx *c, size_t lo, size_t hi, bool with_memory, bool to_temp)
{
    // Zeroed so that merger_free can run whatever merger_open managed to set up.
    merger m{};
    m.c = c;
    int status = merger_open(&m, lo, hi, with_memory);
    char name[256];
    int fd = -1;
    if (status == 0) {
        // A temporary output is appended to the run table after the inputs are open, so the
        // indexes lo to hi stay valid and the new run is the last entry.
        fd = to_temp ? qx_sort_tempname(c, name) : open_result(c);
        if (fd == TEMP_NOOPEN && to_temp) {
            qx_report("sort", name, strerror(errno));
            fprintf(stderr, "sort: %s: could not create temporary file\n", name);
        } else if (fd < 0 && !to_temp) {
            fprintf(stderr, "sort: %s: failed to open file for write\n", result_name(c));
        }
        if (fd < 0)
            status = 2;
    }
    sort_out o;
    if (status == 0 && !out_open(&o, fd)) {
        fputs("sort: out of memory while merge\n", stderr);
        if (fd != 1)
            close(fd);
        status = 2;
        fd = -1;
    }
    if (status == 0) {
        status = merger_run(&m, &o);
        if (!out_close(&o)) {
            fprintf(stderr, "sort: %s: I/O error\n", to_temp ? name : result_name(c));
            if (to_temp) {
                fprintf(stderr, "sort: %s: could not create temporary file\n", name);
                forget_last_run(c);
            }
            status = 2;
        }
    }
    merger_free(&m);
    return status;
}

// Merges every run from `lo` on (and the in-memory run) into the result, in passes of at
// most as many runs as descriptors allow.
int qx_sort_merge_all(sort_ctx *c, size_t lo, bool with_memory)
{
    size_t fanin = MAX_FANIN;
    struct rlimit rl;
    // Keeps 16 descriptors back for other uses: a limit of 64 gives a fan-in of 48. It does not go
    // below 2, since merging one run at a time would never reduce their number.
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < fanin + 16)
        fanin = rl.rlim_cur > 18 ? rl.rlim_cur - 16 : 2;
    // With 600 runs and a fan-in of 256, one pass writes three new runs as entries 600 to 602, and
    // lo moves to 600. Merged entries stay in the table, so indexes do not shift. The in-memory
    // run waits for the final merge and takes the last slot there.
    while (c->runs->count - lo + (with_memory ? 1 : 0) > fanin) {
        size_t end = c->runs->count;
        for (size_t g = lo; g < end; g += fanin)
            if (qx_sort_merge(c, g, g + fanin < end ? g + fanin : end, false, true) != 0)
                return 2;
        lo = end;
    }
    return qx_sort_merge(c, lo, c->runs->count, with_memory, false);
}

// Writes the in-memory run alone to the result: 0, or 2 (reported).
int qx_sort_result_dump(sort_ctx *c)
{
    int fd = open_result(c);
    if (fd < 0) {
        // Only a named file can fail to open, so c->output is not null here.
        qx_report_errno("sort", c->output);
        return 2;
    }
    sort_out o;
    if (!out_open(&o, fd)) {
        if (fd != 1)
            close(fd);
        fputs("sort: out of memory while merge\n", stderr);
        return 2;
    }
    qx_sort_dump(c, &o);
    if (!out_close(&o)) {
        fprintf(stderr, "sort: %s: I/O error\n", result_name(c));
        return 2;
    }
    return 0;
}

// --- Modes ---

int qx_sort_default(sort_ctx *c, int argc, char **argv)
{
    int status = 0;
    if (argc == 0)
        status = qx_sort_sort(c, 0, "-");
    for (int i = 0; i < argc; ++i) {
        const char *path = argv[i];
        struct stat sb;
        // An unusable operand sets the status to 1 but does not stop the sort; the result is still
        // written from the remaining inputs.
        if (stat(path, &sb) != 0) {
            qx_report_errno("sort", path);
            status = 1;
            continue;
        }
        if (!S_ISREG(sb.st_mode)) {
            fprintf(stderr, "sort: %s: not a regular file\n", path);
            status = 1;
            continue;
        }
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fprintf(stderr, "sort: %s: failed to open file\n", path);
            status = 1;
            continue;
        }
        if (qx_sort_sort(c, fd, path) != 0)
            status = 1;
        close(fd);
    }
    // Nothing is written until every input has been read: -o may name one of them.
    qx_sort_run_sort(&c->lines, &c->order);
    // An empty in-memory run is left out of the merge, because each slot needs a first line.
    int rc = c->runs->count == 0 ? qx_sort_result_dump(c)
                                 : qx_sort_merge_all(c, 0, qx_sort_run_count(&c->lines) > 0);
    // A failure while writing the result gives 2 and outranks the 1 kept for a bad input.
    return rc ? rc : status;
}

// Copies an input's lines into a new temporary run: 0; TEMP_NONAME or TEMP_NOOPEN (the
// latter with errno and `name`); 1 a read or write failure (reported).
int copy_to_temp(sort_ctx *c, int fd, const char *what, char name[256])
{
    int out = qx_sort_tempname(c, name);
    if (out < 0)
        return out;
    sort_out o;
    if (!out_open(&o, out)) {
        close(out);
        forget_last_run(c);
        fprintf(stderr, "sort: %s: out of memory\n", what);
        return 1;
    }
    aim_reader(&c->in, fd);
    const char *text;
    size_t len;
    int rc;
    // The copy is normalised on the way: line ends lose their carriage returns, and a last line
    // without a newline gains one.
    while ((rc = qx_sort_getln(&c->in, &text, &len)) == 1)
        out_line(&o, text, len);
    if (rc == -1)
        qx_report_errno("sort", what);
    else if (rc == -2)
        fprintf(stderr, "sort: %s: out of memory\n", what);
    bool written = out_close(&o);
    if (!written)
        fprintf(stderr, "sort: %s: I/O error\n", name);
    // A partial copy must not be merged, so its file and table entry go away after either kind of
    // failure.
    if (rc != 0 || !written) {
        forget_last_run(c);
        return 1;
    }
    return 0;
}

int qx_sort_mergemode(sort_ctx *c, int argc, char **argv)
{
    int status = 0;
    char name[256];
    struct stat out_sb;
    bool out_exists = c->output && stat(c->output, &out_sb) == 0;
    for (int i = 0; i < argc; ++i) {
        // An input that is also the result is merged from a copy, since writing the result
        // empties it.
        struct stat sb;
        // Comparing device and inode finds the same file under another spelling, such as "a" and
        // "./a", or through a link.
        if (out_exists && stat(argv[i], &sb) == 0 && sb.st_dev == out_sb.st_dev && sb.st_ino == out_sb.st_ino) {
            int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
            int rc = fd < 0 ? 1 : copy_to_temp(c, fd, argv[i], name);
            if (fd < 0)
                fprintf(stderr, "sort: %s: no such file or directory\n", argv[i]);
            else
                close(fd);
            if (rc == TEMP_NOOPEN)
                qx_report("sort", name, strerror(errno));
            if (rc != 0)
                return 2;
            continue;
        }
        sort_runentry entry{strdup(argv[i]), 0};
        // A push may change the table's storage and count, which the handler reads.
        signal_block guard;
        if (!entry.path || vector_pushback(c->runs, &entry) != 0) {
            free(entry.path);
            fputs("sort: failed to store file name\n", stderr);
            status = 1;
        }
    }
    // The merge opens its runs by path, so standard input has to become a file first.
    if (argc == 0) {
        int rc = copy_to_temp(c, 0, "-", name);
        if (rc == TEMP_NOOPEN)
            fputs("sort: -: failed to open temporary file\n", stderr);
        if (rc != 0) {
            fputs("sort: failed to redirect stdin\n", stderr);
            status = 1;
        }
    }
    // Merge mode adds nothing to the in-memory run, so with an empty run table the dump just
    // produces an empty result.
    int rc = c->runs->count == 0 ? qx_sort_result_dump(c) : qx_sort_merge_all(c, 0, false);
    return rc ? rc : status;
}

int qx_sort_check(sort_ctx *c, int argc, char **argv)
{
    if (argc > 1) {
        fputs("sort: extra operand not allowed with -c\n", stderr);
        return 2;
    }
    const char *name = argc ? argv[0] : "-";
    int fd = argc ? open(name, O_RDONLY | O_CLOEXEC) : 0;
    if (fd < 0) {
        qx_report_errno("sort", name);
        return 2;
    }
    // A copy of the previous line, kept because `text` refers to the reader's data and the next
    // read may replace it.
    char *prev = nullptr;
    size_t prev_len = 0, prev_cap = 0;
    long long lineno = 0;
    int status = 0;
    aim_reader(&c->in, fd);
    for (;;) {
        const char *text;
        size_t len;
        int rc = qx_sort_getln(&c->in, &text, &len);
        if (rc != 1) {
            if (rc == -1)
                qx_report_errno("sort", name);
            else if (rc == -2)
                fprintf(stderr, "sort: %s: out of memory\n", name);
            // Trouble gives 2, which leaves 1 to mean that the input is out of order.
            status = rc == 0 ? 0 : 2;
            break;
        }
        ++lineno;
        // Only a line that sorts strictly before its predecessor is disorder, so equal neighbours
        // pass. The order already includes -b, -f and -r.
        if (lineno > 1 && qx_sort_compare(&c->order, text, len, prev, prev_len) < 0) {
            if (!c->quiet) {
                fprintf(stderr, "sort: %s:%lli: disorder: ", name, lineno);
                fwrite(text, 1, len, stderr);
                fputc('\n', stderr);
            }
            status = 1;
            break;
        }
        // The buffer grows only for a line longer than any before it. If realloc fails the old
        // block is still held in prev and is freed below.
        if (len > prev_cap) {
            char *bigger = static_cast<char *>(realloc(prev, len));
            if (!bigger) {
                fprintf(stderr, "sort: %s: out of memory\n", name);
                status = 2;
                break;
            }
            prev = bigger;
            prev_cap = len;
        }
        memcpy(prev, text, len);
        prev_len = len;
    }
    free(prev);
    if (argc)
        close(fd);
    return status;
}

} // namespace
