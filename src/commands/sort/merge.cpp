// The merge of sort's runs into the result: a heap over the open runs, in passes when there
// are more runs than descriptors allow. Reports its failures with sort's messages.
// Why the ending plan: with -f or -b, lines that compare equal can differ in bytes, and after
// more than MAX_FANIN runs a merge in passes would give them another order than one merge of
// all runs; the plan keeps that order (Sort.EqualLinesKeepTheirOrderThroughPasses shows it).
#include "commands/sort/sort.hpp"

#include "util/util.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void report_merge_out_of_memory()
{
    qx_warn("sort", 0, "out of memory while merge");
}

constexpr size_t RUN_BUFFER = 32 * 1024;
constexpr size_t RUN_BUFFER_MIN = 4 * 1024;
constexpr size_t MAX_FANIN = 256;

} // namespace

namespace {

// --- Merging ---

constexpr size_t NO_RUN = SIZE_MAX;
constexpr size_t TAG_LEN = 6;              // run number in front of each line of a pass's output
constexpr size_t EXACT_MAX_RUNS = 1 << 17; // beyond this, passes break ties by run alone

// How a single merge of all runs would go, worked out from the runs' last lines: in which
// order the runs end, which slot each one leaves and which run takes that slot. A merge in
// passes follows it, so equal lines come out in the single merge's order. Run n - 1 is the
// in-memory run when there is one.
struct ending_plan {
    size_t n;
    size_t spilled;    // runs 0 .. spilled - 1 are spilled runs; pass outputs follow them
    const char **last; // record of each run's last line
    uint64_t *lines;   // lines of each run
    uint64_t *left;    // lines not yet merged (runs of the merge going on)
    size_t *rank;      // slot in the single merge, as it goes (runs of the merge going on)
    size_t *order;     // runs in the order they end
    size_t *freed;     // per run: the slot it leaves
    size_t *moved;     // per run: the run that takes that slot, or NO_RUN
};

struct merge_slot {
    sort_reader r;
    int fd;          // -1: the in-memory run
    size_t run;      // entry in the run table
    size_t mem_next; // in-memory run: the next record
    const char *text;
    size_t len;
    uint64_t key;
    qx_sort_span first; // with keys: the current line's first key
    size_t id;   // with a plan: the run the current line comes from
    bool tagged; // lines carry their run number (the output of an earlier pass)
};

struct merger {
    sort_ctx *c;
    merge_slot *slots;
    size_t nslots;
    size_t *heap; // slot numbers, smallest line (then lowest slot) on top
    size_t *pos;  // where each slot sits in the heap
    size_t nheap;
    ending_plan *plan; // null: ties go to the lower slot of this merge
    size_t id_lo, id_hi; // with a plan: the runs merged here
    size_t next_end;     // with a plan: the next ending in its order
    bool tag_out;        // writing a pass's output: each line gets its run number
    char *prev;          // -u: the line written last
    size_t prev_len, prev_cap;
    bool have_prev;
};

bool own_run(const merger *m, size_t id)
{
    return id >= m->id_lo && id < m->id_hi;
}

bool slot_less(const merger *m, size_t a, size_t b)
{
    const merge_slot &x = m->slots[a], &y = m->slots[b];
    if (x.key != y.key)
        return qx_sort_key_desc(&m->c->order) ? x.key > y.key : x.key < y.key;
    int cmp = m->c->order.keyed ? qx_sort_keyed_compare_spans(&m->c->order, x.text, x.len, x.first, y.text, y.len, y.first)
                                : qx_sort_compare(&m->c->order, x.text, x.len, y.text, y.len);
    if (cmp != 0)
        return cmp < 0;
    // With keys equal lines keep their input order: the earlier run first (the in-memory
    // run holds the last lines read).
    if (m->c->order.keyed)
        return x.run < y.run;
    return m->plan ? m->plan->rank[x.id] < m->plan->rank[y.id] : a < b;
}

void heap_set(merger *m, size_t at, size_t slot)
{
    m->heap[at] = slot;
    m->pos[slot] = at;
}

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
        if (child + 1 < m->nheap && slot_less(m, m->heap[child + 1], m->heap[child]))
            ++child;
        if (!slot_less(m, m->heap[child], slot))
            break;
        heap_set(m, at, m->heap[child]);
        at = child;
    }
    heap_set(m, at, slot);
}

void put_tag(char *tag, size_t id)
{
    for (size_t i = TAG_LEN; i-- > 0; id >>= 6)
        tag[i] = static_cast<char>('0' + (id & 63));
}

// Takes the run number off the front of a pass's line: false when there is none.
bool take_tag(merge_slot *s)
{
    if (s->len < TAG_LEN)
        return false;
    size_t id = 0;
    for (size_t i = 0; i < TAG_LEN; ++i)
        id = id << 6 | static_cast<size_t>(static_cast<unsigned char>(s->text[i]) - '0');
    s->id = id;
    s->text += TAG_LEN;
    s->len -= TAG_LEN;
    return true;
}

// The slot's next line: 1, 0 end, -1 read error, -2 no memory.
int slot_next(merger *m, merge_slot *s)
{
    int rc;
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
        if (rc == 1 && s->tagged && !take_tag(s)) {
            errno = EIO;
            rc = -1;
        }
    }
    if (rc == 1 && m->c->order.keyed) {
        s->first = qx_sort_first_key(&m->c->order, s->text, s->len);
        s->key = qx_sort_span_prefix(&m->c->order, s->first);
    } else if (rc == 1) {
        s->key = qx_sort_key(&m->c->order, s->text, s->len);
    }
    return rc;
}

void slot_close(merger *m, merge_slot *s)
{
    if (s->fd < 0)
        return;
    close(s->fd);
    qx_sort_reader_close(&s->r);
    qx_sort_drop_temp(m->c, s->run);
}

// A finished run leaves the heap; as in a plain scan of the slots, the last slot takes its
// place, so ties keep going to the lower slot number.
void slot_finish(merger *m, size_t t)
{
    slot_close(m, &m->slots[t]);
    heap_set(m, 0, m->heap[--m->nheap]);
    if (m->nheap > 0)
        sift_down(m, 0);
    size_t last = --m->nslots;
    if (t != last) {
        m->slots[t] = m->slots[last];
        size_t at = m->pos[last];
        heap_set(m, at, t);
        sift_up(m, at);
    }
}

void merger_free(merger *m)
{
    for (size_t i = 0; i < m->nslots; ++i)
        slot_close(m, &m->slots[i]);
    free(m->slots);
    free(m->heap);
    free(m->pos);
    free(m->prev);
}

// The read buffer of each of n runs merged at once: together within -S where it is small.
size_t run_buffer(const sort_ctx *c, size_t n)
{
    uint64_t share = c->budget / (n ? n : 1);
    return share >= RUN_BUFFER ? RUN_BUFFER : share <= RUN_BUFFER_MIN ? RUN_BUFFER_MIN : (share + 63) & ~uint64_t(63);
}

// Opens runs [lo, hi) and reads their first lines: 0, or 2 (reported).
int merger_open(merger *m, size_t lo, size_t hi, bool with_memory)
{
    size_t n = hi - lo + (with_memory ? 1 : 0);
    m->slots = static_cast<merge_slot *>(calloc(n ? n : 1, sizeof(merge_slot)));
    m->heap = static_cast<size_t *>(calloc(n ? n : 1, sizeof(size_t)));
    m->pos = static_cast<size_t *>(calloc(n ? n : 1, sizeof(size_t)));
    if (!m->slots || !m->heap || !m->pos) {
        report_merge_out_of_memory();
        return 2;
    }
    ending_plan *p = m->plan;
    if (p) {
        for (size_t id = m->id_lo; id < m->id_hi; ++id) {
            p->rank[id] = id;
            p->left[id] = p->lines[id];
        }
    }
    size_t spilled = p ? p->spilled : 0;
    for (size_t i = lo; i < hi; ++i) {
        const char *path = qx_sort_run_entry(m->c, i)->path;
        merge_slot *s = &m->slots[m->nslots];
        *s = merge_slot{};
        s->run = i;
        s->id = i;
        s->tagged = p && i >= spilled;
        s->fd = open(path, O_RDONLY | O_CLOEXEC);
        if (s->fd < 0) {
            qx_warn("sort", 0, "%s: no such file or directory", path);
            return 2;
        }
        if (qx_sort_reader_open(&s->r, s->fd, run_buffer(m->c, n), m->c->eol) < 0) {
            close(s->fd);
            report_merge_out_of_memory();
            return 2;
        }
        ++m->nslots;
        int rc = slot_next(m, s);
        if (rc == 0) {
            // An empty input is a sorted input of no lines.
            slot_close(m, s);
            --m->nslots;
        } else if (rc != 1) {
            qx_warn("sort", 0, "%s: failed to read file", path);
            return 2;
        }
    }
    if (with_memory) {
        merge_slot *s = &m->slots[m->nslots++];
        *s = merge_slot{};
        s->fd = -1;
        s->run = SIZE_MAX;
        s->id = p ? p->n - 1 : 0;
        slot_next(m, s);
    }
    for (size_t i = 0; i < m->nslots; ++i) {
        heap_set(m, m->nheap++, i);
        sift_up(m, m->nheap - 1);
    }
    return 0;
}

// Run `id` of this merge now has slot `slot` of the single merge: its line moves up.
void set_rank(merger *m, size_t id, size_t slot)
{
    m->plan->rank[id] = slot;
    for (size_t at = 0; at < m->nheap; ++at) {
        if (m->slots[m->heap[at]].id == id) {
            sift_up(m, at);
            break;
        }
    }
}

// Goes past the endings of other merges' runs that the single merge has before the line of
// slot `s`; true when one of them gave a run of this merge a lower slot (the top may change).
bool pass_endings_before(merger *m, const merge_slot *s)
{
    ending_plan *p = m->plan;
    for (; m->next_end < p->n; ++m->next_end) {
        size_t e = p->order[m->next_end];
        if (own_run(m, e)) {
            if (p->left[e] > 0)
                return false; // it ends with a line of this merge
            continue;
        }
        // Within equal lines, the single merge takes every slot below the ending run's first.
        const char *rec = p->last[e];
        int cmp = qx_sort_compare(&m->c->order, qx_sort_rec_text(rec), qx_sort_rec_len(rec), s->text, s->len);
        if (cmp > 0 || (cmp == 0 && p->rank[s->id] < p->freed[e]))
            return false;
        size_t mv = p->moved[e];
        if (mv != NO_RUN && own_run(m, mv)) {
            ++m->next_end;
            set_rank(m, mv, p->freed[e]);
            return true;
        }
    }
    return false;
}

// A run of this merge has given its last line: the run that takes its slot moves up.
void run_ended(merger *m, size_t e)
{
    ending_plan *p = m->plan;
    if (p->moved[e] != NO_RUN && own_run(m, p->moved[e]))
        set_rank(m, p->moved[e], p->freed[e]);
}

// With -u: 1 when the slot's line equals the one written last, else 0 and it becomes that
// line; -1 when there is no memory to keep it.
int is_repeat(merger *m, const merge_slot *s)
{
    if (m->have_prev && qx_sort_compare(&m->c->order, m->prev, m->prev_len, s->text, s->len) == 0)
        return 1;
    if (s->len > m->prev_cap) {
        size_t cap = s->len * 2 + 64;
        char *bigger = static_cast<char *>(realloc(m->prev, cap));
        if (!bigger)
            return -1;
        m->prev = bigger;
        m->prev_cap = cap;
    }
    if (s->len)
        memcpy(m->prev, s->text, s->len);
    m->prev_len = s->len;
    m->have_prev = true;
    return 0;
}

// Writes the merge of the open slots to `o`: 0, or 2 after a failed read (reported).
int merger_run(merger *m, sort_out *o)
{
    int status = 0;
    char tag[TAG_LEN];
    while (m->nheap > 0 && !o->failed) {
        size_t t = m->heap[0];
        merge_slot *s = &m->slots[t];
        if (m->plan && pass_endings_before(m, s))
            continue;
        size_t id = s->id;
        int dup = m->c->unique ? is_repeat(m, s) : 0;
        if (dup < 0) {
            report_merge_out_of_memory();
            return 2;
        }
        if (dup) {
            // with -u a line equal to the one before is left out
        } else if (m->tag_out) {
            put_tag(tag, id);
            qx_sort_out_tagged(o, tag, TAG_LEN, s->text, s->len);
        } else {
            qx_sort_out_line(o, s->text, s->len);
        }
        int rc = slot_next(m, s);
        bool ended = m->plan && own_run(m, id) && m->plan->left[id] > 0 && --m->plan->left[id] == 0;
        if (rc == 1) {
            sift_down(m, 0);
        } else {
            // Only a file can fail; the in-memory run has no entry in the table.
            if (rc == -1) {
                qx_report_errno("sort", qx_sort_run_entry(m->c, s->run)->path);
                status = 2;
            } else if (rc == -2) {
                qx_warn("sort", 0, "%s: out of memory while reading line", qx_sort_run_entry(m->c, s->run)->path);
                status = 2;
            }
            slot_finish(m, t);
        }
        if (ended)
            run_ended(m, id);
    }
    return status;
}

// Merges runs [lo, hi), and the in-memory run after them, into a new temporary run or the
// result; with a plan, they hold the runs [id_lo, id_hi) of the single merge. 0, or 2 (reported).
int merge_group(sort_ctx *c, size_t lo, size_t hi, bool with_memory, bool to_temp, ending_plan *plan,
                size_t id_lo, size_t id_hi)
{
    merger m{};
    m.c = c;
    m.plan = plan;
    m.id_lo = id_lo;
    m.id_hi = id_hi;
    m.tag_out = plan && to_temp;
    int status = merger_open(&m, lo, hi, with_memory);
    char name[256];
    int fd = -1;
    if (status == 0) {
        fd = to_temp ? qx_sort_tempname(c, name) : qx_sort_open_result(c);
        if (fd == TEMP_NOOPEN && to_temp) {
            qx_report("sort", name, strerror(errno));
            qx_warn("sort", 0, "%s: could not create temporary file", name);
        } else if (fd < 0 && !to_temp) {
            qx_warn("sort", 0, "%s: failed to open file for write", qx_sort_result_name(c));
        }
        if (fd < 0)
            status = 2;
    }
    sort_out o;
    if (status == 0 && !qx_sort_out_open(&o, fd, c->eol)) {
        report_merge_out_of_memory();
        if (fd != 1)
            close(fd);
        status = 2;
        fd = -1;
    }
    if (status == 0) {
        status = merger_run(&m, &o);
        if (!qx_sort_out_close(&o)) {
            qx_warn("sort", 0, "%s: I/O error", to_temp ? name : qx_sort_result_name(c));
            if (to_temp) {
                qx_warn("sort", 0, "%s: could not create temporary file", name);
                qx_sort_forget_last_run(c);
            }
            status = 2;
        }
    }
    if (!to_temp && !qx_sort_finish_result(c, status == 0) && status == 0)
        status = 2;
    merger_free(&m);
    return status;
}

void plan_free(ending_plan *p)
{
    free(p->last);
    free(p->lines);
    free(p->left);
    free(p->rank);
    free(p->order);
    free(p->freed);
    free(p->moved);
    *p = ending_plan{};
}

// Works out the single merge's endings (see ending_plan): false when there is no memory.
// Runs end in the order of their last lines; among equal last lines the single merge takes
// the lowest slot first, and a run that ends hands its slot to the run in the last one.
// Scratch space of plan_make: runs by last line, the run in each slot, group marks, and a
// heap of (slot, run) pairs.
struct plan_scratch {
    size_t *by_last;
    size_t *slot_run;
    size_t *group;
    uint64_t *heap;
};

bool plan_alloc(ending_plan *p, plan_scratch *w, size_t n)
{
    p->last = static_cast<const char **>(malloc(n * sizeof *p->last));
    p->lines = static_cast<uint64_t *>(malloc(n * sizeof *p->lines));
    p->left = static_cast<uint64_t *>(malloc(n * sizeof *p->left));
    p->rank = static_cast<size_t *>(malloc(n * sizeof *p->rank));
    p->order = static_cast<size_t *>(malloc(n * sizeof *p->order));
    p->freed = static_cast<size_t *>(malloc(n * sizeof *p->freed));
    p->moved = static_cast<size_t *>(malloc(n * sizeof *p->moved));
    w->by_last = static_cast<size_t *>(malloc(n * sizeof(size_t)));
    w->slot_run = static_cast<size_t *>(malloc(n * sizeof(size_t)));
    w->group = static_cast<size_t *>(malloc(n * sizeof(size_t)));
    w->heap = static_cast<uint64_t *>(malloc(2 * n * sizeof(uint64_t)));
    return p->last && p->lines && p->left && p->rank && p->order && p->freed && p->moved && w->by_last &&
           w->slot_run && w->group && w->heap;
}

void plan_scratch_free(plan_scratch *w)
{
    free(w->by_last);
    free(w->slot_run);
    free(w->group);
    free(w->heap);
}

// Each run's last line and line count: the spilled runs' kept ends, then the in-memory run.
void plan_take_ends(sort_ctx *c, bool with_memory, ending_plan *p)
{
    for (size_t i = 0; i < p->spilled; ++i) {
        const sort_runend *e = vector_at_as<sort_runend>(c->ends, i);
        p->last[i] = e->last;
        p->lines[i] = e->lines;
    }
    if (with_memory) {
        size_t count = qx_sort_run_count(&c->lines);
        p->last[p->spilled] = qx_sort_run_at(&c->lines, count - 1);
        p->lines[p->spilled] = count;
    }
}

// Ends the runs of one group of equal last lines (by_last[g..ge)) as the single merge would:
// lowest slot first, each ended run's slot going to the run in the last live slot.
void plan_end_group(ending_plan *p, plan_scratch *w, size_t g, size_t ge, size_t *live, size_t *ended)
{
    const size_t n = p->n;
    size_t nheap = 0;
    for (size_t i = g; i < ge; ++i) {
        w->group[w->by_last[i]] = g;
        w->heap[nheap++] = static_cast<uint64_t>(p->rank[w->by_last[i]]) * n + w->by_last[i];
        std::push_heap(w->heap, w->heap + nheap, std::greater<>());
    }
    while (nheap > 0) {
        std::pop_heap(w->heap, w->heap + nheap, std::greater<>());
        uint64_t top = w->heap[--nheap];
        size_t r = static_cast<size_t>(top % n), t = static_cast<size_t>(top / n);
        if (!p->left[r] || p->rank[r] != t)
            continue; // ended, or moved to a lower slot since
        size_t m = w->slot_run[*live - 1];
        w->slot_run[t] = m;
        p->rank[m] = t;
        --*live;
        p->left[r] = 0;
        p->freed[r] = t;
        p->moved[r] = m != r ? m : NO_RUN;
        p->order[(*ended)++] = r;
        if (m != r && p->left[m] && w->group[m] == g) {
            w->heap[nheap++] = static_cast<uint64_t>(t) * n + m;
            std::push_heap(w->heap, w->heap + nheap, std::greater<>());
        }
    }
}

bool plan_make(sort_ctx *c, bool with_memory, ending_plan *p)
{
    size_t spilled = c->runs->count, n = spilled + (with_memory ? 1 : 0);
    *p = ending_plan{};
    p->n = n;
    p->spilled = spilled;
    plan_scratch w{};
    bool ok = plan_alloc(p, &w, n);
    if (ok) {
        plan_take_ends(c, with_memory, p);
        const qx_sort_order order = c->order;
        auto cmp_last = [&](size_t a, size_t b) {
            return qx_sort_compare(&order, qx_sort_rec_text(p->last[a]), qx_sort_rec_len(p->last[a]),
                                   qx_sort_rec_text(p->last[b]), qx_sort_rec_len(p->last[b]));
        };
        for (size_t i = 0; i < n; ++i) {
            w.by_last[i] = w.slot_run[i] = p->rank[i] = i; // rank: the slot each run holds now
            p->left[i] = 1;                               // 1 until the run has ended
            w.group[i] = NO_RUN;
        }
        std::sort(w.by_last, w.by_last + n, [&](size_t a, size_t b) { return cmp_last(a, b) < 0; });
        size_t live = n, ended = 0;
        for (size_t g = 0; g < n;) {
            size_t ge = g + 1;
            while (ge < n && cmp_last(w.by_last[ge], w.by_last[g]) == 0)
                ++ge;
            plan_end_group(p, &w, g, ge, &live, &ended);
            g = ge;
        }
    }
    plan_scratch_free(&w);
    if (!ok)
        plan_free(p);
    return ok;
}

} // namespace

// Merges every run from `lo` on (and the in-memory run) into the result, in passes of at
// most as many runs as descriptors allow.
int qx_sort_merge_all(sort_ctx *c, size_t lo, bool with_memory)
{
    size_t fanin = MAX_FANIN;
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < fanin + 16)
        fanin = rl.rlim_cur > 18 ? rl.rlim_cur - 16 : 2;
    size_t total = c->runs->count - lo + (with_memory ? 1 : 0);
    if (total <= fanin)
        return merge_group(c, lo, c->runs->count, with_memory, false, nullptr, 0, 0);
    // Spilled runs whose ends are known: the passes keep the single merge's order.
    ending_plan plan{};
    ending_plan *pp = lo == 0 && !c->merge && !c->order.keyed && c->ends && !c->ends_lost && c->ends->count == c->runs->count &&
                              total <= EXACT_MAX_RUNS && plan_make(c, with_memory, &plan)
                          ? &plan
                          : nullptr;
    // Per table entry, the runs of the single merge it holds (pass outputs go up to 2 * total).
    size_t cap = 2 * total + 2;
    size_t *id_lo = pp ? static_cast<size_t *>(malloc(cap * sizeof(size_t))) : nullptr;
    size_t *id_hi = pp ? static_cast<size_t *>(malloc(cap * sizeof(size_t))) : nullptr;
    if (pp && (!id_lo || !id_hi)) {
        plan_free(&plan);
        pp = nullptr;
    }
    for (size_t i = 0; pp && i < c->runs->count; ++i) {
        id_lo[i] = i;
        id_hi[i] = i + 1;
    }
    int status = 0;
    while (status == 0 && c->runs->count - lo + (with_memory ? 1 : 0) > fanin) {
        size_t end = c->runs->count;
        for (size_t g = lo; g < end && status == 0; g += fanin) {
            size_t h = g + fanin < end ? g + fanin : end, at = c->runs->count;
            if (merge_group(c, g, h, false, true, pp, pp ? id_lo[g] : 0, pp ? id_hi[h - 1] : 0) != 0) {
                status = 2;
            } else if (pp) {
                id_lo[at] = id_lo[g];
                id_hi[at] = id_hi[h - 1];
            }
        }
        lo = end;
    }
    if (status == 0)
        status = merge_group(c, lo, c->runs->count, with_memory, false, pp, 0, pp ? plan.n : 0);
    free(id_lo);
    free(id_hi);
    if (pp)
        plan_free(&plan);
    return status;
}

// Writes the in-memory run alone to the result: 0, or 2 (reported).
int qx_sort_result_dump(sort_ctx *c)
{
    int fd = qx_sort_open_result(c);
    if (fd < 0) {
        qx_report_errno("sort", c->output);
        return 2;
    }
    sort_out o;
    if (!qx_sort_out_open(&o, fd, c->eol)) {
        if (fd != 1)
            close(fd);
        qx_sort_finish_result(c, false);
        report_merge_out_of_memory();
        return 2;
    }
    qx_sort_dump(c, &o);
    if (!qx_sort_out_close(&o)) {
        qx_warn("sort", 0, "%s: I/O error", qx_sort_result_name(c));
        qx_sort_finish_result(c, false);
        return 2;
    }
    return qx_sort_finish_result(c, true) ? 0 : 2;
}
