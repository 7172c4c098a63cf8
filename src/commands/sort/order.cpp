// Comparison and in-memory runs for sort.
#include "commands/sort/order.hpp"

#include "lib/stablesort.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Orders lines and holds one run of them in memory. Adding a line copies it into a chain of arena
// blocks and pushes an entry with an 8-byte prefix of the text or first key. Sorting moves only
// the entries: unequal prefixes decide at once, and ties go to the full comparison, so prefix and
// comparison must fold, skip blanks and pick keys alike. Prefixes are fixed when a line is added,
// so adding and sorting need the same order settings. A run is initialised, filled, sorted and
// read, then cleared for refilling or freed.
struct qx_sort_arena_block {
    qx_sort_arena_block *prev;
    size_t size; // bytes after the header
};

namespace {

// A record that needs more than this gets a block of exactly its own size.
constexpr size_t ARENA_BLOCK = 1 << 20;
constexpr uint32_t NO_SPAN = UINT32_MAX; // the first key's place is not kept

inline bool is_blank(unsigned char c)
{
    // The range takes in newline, vertical tab, form feed and carriage return as well as tab.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline unsigned char fold(unsigned char c)
{
    // Folding goes up to capitals, which matters for bytes between the two cases: 'a' becomes 0x41
    // and orders before '_' (0x5F). Bytes outside a-z stay as they are.
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

void skip_blanks(const char **text, size_t *len)
{
    while (*len > 0 && is_blank(static_cast<unsigned char>(**text))) {
        ++*text;
        --*len;
    }
}

int compare_plain(const char *a, size_t alen, const char *b, size_t blen)
{
    size_t n = alen < blen ? alen : blen;
    // With an empty side memcmp is not called, and the lengths alone decide.
    int c = n ? memcmp(a, b, n) : 0;
    if (c != 0)
        return c;
    return alen < blen ? -1 : alen > blen ? 1 : 0;
}

int compare_folded(const char *a, size_t alen, const char *b, size_t blen)
{
    size_t n = alen < blen ? alen : blen;
    for (size_t i = 0; i < n; ++i) {
        // Plain char may be signed; without the casts, bytes from 0x80 up could order before
        // ASCII.
        unsigned char x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return alen < blen ? -1 : alen > blen ? 1 : 0;
}

// -d and -i: the bytes that count.
inline bool kept(const qx_sort_keyspec *k, unsigned char c)
{
    if (k->dictionary)
        return c == ' ' || c == '\t' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    return c >= 0x20 && c < 0x7f;
}

// -d or -i: the bytes that count compared in turn (folded under -f); the shorter run first.
int compare_kept(const qx_sort_keyspec *k, const char *a, size_t alen, const char *b, size_t blen)
{
    size_t i = 0, j = 0;
    for (;;) {
        while (i < alen && !kept(k, static_cast<unsigned char>(a[i])))
            ++i;
        while (j < blen && !kept(k, static_cast<unsigned char>(b[j])))
            ++j;
        if (i == alen || j == blen)
            return i < alen ? 1 : j < blen ? -1 : 0;
        unsigned char x = static_cast<unsigned char>(a[i++]), y = static_cast<unsigned char>(b[j++]);
        if (k->fold) {
            x = fold(x);
            y = fold(y);
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
}

// The first eight bytes that count under -d or -i, zero-padded, as a big-endian number.
uint64_t kept_prefix(const qx_sort_keyspec *k, const char *text, size_t len)
{
    uint64_t key = 0;
    int n = 0;
    for (size_t i = 0; i < len && n < 8; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (kept(k, c)) {
            key = key << 8 | (k->fold ? fold(c) : c);
            ++n;
        }
    }
    return n == 0 ? 0 : n < 8 ? key << (8 * (8 - n)) : key;
}

// The first eight bytes, zero-padded, as a big-endian number.
uint64_t prefix_of(const char *text, size_t len, int fold_it)
{
    uint64_t key = 0;
    for (size_t i = 0; i < 8; ++i) {
        unsigned char c = i < len ? static_cast<unsigned char>(text[i]) : 0;
        // "ab" gives 0x6162000000000000, below "abc" at 0x6162630000000000. A real NUL byte looks
        // like padding, so "a" and "a" plus NUL tie here and need the full comparison.
        key = key << 8 | (fold_it ? fold(c) : c);
    }
    return key;
}

} // namespace

int qx_sort_compare(const qx_sort_order *o, const char *a, size_t alen, const char *b, size_t blen)
{
    if (o->keyed)
        return qx_sort_keyed_compare(o, a, alen, b, blen);
    if (o->ignore_blanks) {
        skip_blanks(&a, &alen);
        skip_blanks(&b, &blen);
    }
    int c = o->fold ? compare_folded(a, alen, b, blen) : compare_plain(a, alen, b, blen);
    return o->reverse ? -c : c;
}

namespace {

int compare_random(const qx_sort_keyspec *k, const char *a, size_t alen, const char *b, size_t blen)
{
    uint64_t x = qx_sort_randomhash(a, alen, k->fold), y = qx_sort_randomhash(b, blen, k->fold);
    if (x != y)
        return x < y ? -1 : 1;
    return k->fold ? compare_folded(a, alen, b, blen) : compare_plain(a, alen, b, blen);
}

// The bytes of text that count under -d or -i, in a buffer of the caller's or a new one.
const char *kept_copy(const qx_sort_keyspec *k, const char *text, size_t *len, char *small, size_t room, char **big)
{
    char *out = *len <= room ? small : (*big = static_cast<char *>(malloc(*len)));
    if (!out)
        return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < *len; ++i)
        if (kept(k, static_cast<unsigned char>(text[i])))
            out[n++] = text[i];
    *len = n;
    return out;
}

int compare_key(const qx_sort_keyspec *k, const char *a, size_t alen, const char *b, size_t blen);

// -V or -R beside -d or -i: the kind compares the bytes that count, as in GNU's sort. Without
// memory for a long key, the whole key compares.
int compare_kept_kind(const qx_sort_keyspec *k, const char *a, size_t alen, const char *b, size_t blen)
{
    char sa[256], sb[256];
    char *ba = nullptr, *bb = nullptr;
    const char *ka = kept_copy(k, a, &alen, sa, sizeof sa, &ba);
    const char *kb = kept_copy(k, b, &blen, sb, sizeof sb, &bb);
    qx_sort_keyspec plain = *k;
    plain.dictionary = plain.printable = 0;
    plain.reverse = 0;
    int c = ka && kb ? compare_key(&plain, ka, alen, kb, blen) : compare_key(&plain, a, alen, b, blen);
    free(ba);
    free(bb);
    return c;
}

int compare_key(const qx_sort_keyspec *k, const char *a, size_t alen, const char *b, size_t blen)
{
    int c = (k->version || k->random) && (k->dictionary || k->printable) ? compare_kept_kind(k, a, alen, b, blen)
            : k->random  ? compare_random(k, a, alen, b, blen)
            : k->numeric ? qx_sort_numcompare(a, alen, b, blen)
            : k->general ? qx_sort_gencompare(a, alen, b, blen)
            : k->human   ? qx_sort_humancompare(a, alen, b, blen)
            : k->month   ? qx_sort_month(a, alen) - qx_sort_month(b, blen)
            : k->version ? qx_sort_vercompare(a, alen, b, blen, k->fold)
            : k->dictionary || k->printable ? compare_kept(k, a, alen, b, blen)
            : k->fold    ? compare_folded(a, alen, b, blen)
                         : compare_plain(a, alen, b, blen);
    return k->reverse ? -c : c;
}

// The keys after the first, then (unless stable) the whole lines.
int compare_after_first(const qx_sort_order *o, const char *a, size_t alen, const char *b, size_t blen)
{
    // Starts at 1 because qx_sort_keyed_compare_spans has already compared key 0.
    for (size_t i = 1; i < o->nkeys; ++i) {
        const qx_sort_keyspec *k = &o->keys[i];
        const char *ab, *al, *bb, *bl;
        qx_sort_field(o, k, a, alen, &ab, &al);
        qx_sort_field(o, k, b, blen, &bb, &bl);
        if (int c = compare_key(k, ab, static_cast<size_t>(al - ab), bb, static_cast<size_t>(bl - bb)))
            return c;
    }
    // Without keys, `stable` has no effect here: the whole-line comparison is then the only one.
    if (o->nkeys && o->stable)
        return 0;
    // Last resort: the whole lines, byte by byte.
    int c = compare_plain(a, alen, b, blen);
    // The order's own reverse applies here, whatever the separate keys' reverse flags say.
    return o->reverse ? -c : c;
}

} // namespace

qx_sort_span qx_sort_first_key(const qx_sort_order *o, const char *text, size_t len)
{
    if (!o->nkeys)
        return qx_sort_span{text, len};
    const char *beg, *lim;
    qx_sort_field(o, &o->keys[0], text, len, &beg, &lim);
    return qx_sort_span{beg, static_cast<size_t>(lim - beg)};
}

int qx_sort_keyed_compare_spans(const qx_sort_order *o, const char *a, size_t alen, qx_sort_span ka, const char *b,
                                size_t blen, qx_sort_span kb)
{
    if (o->nkeys)
        if (int c = compare_key(&o->keys[0], ka.text, ka.len, kb.text, kb.len))
            return c;
    return compare_after_first(o, a, alen, b, blen);
}

int qx_sort_keyed_compare(const qx_sort_order *o, const char *a, size_t alen, const char *b, size_t blen)
{
    return qx_sort_keyed_compare_spans(o, a, alen, qx_sort_first_key(o, a, alen), b, blen,
                                       qx_sort_first_key(o, b, blen));
}

uint64_t qx_sort_span_prefix(const qx_sort_order *o, qx_sort_span key)
{
    if (!o->nkeys)
        return prefix_of(key.text, key.len, 0);
    const qx_sort_keyspec *k = &o->keys[0];
    if ((k->version || k->random) && (k->dictionary || k->printable))
        return 0; // no prefix: the full comparison decides
    if (k->random)
        return qx_sort_randomhash(key.text, key.len, k->fold);
    if (k->numeric)
        return qx_sort_numprefix(key.text, key.len);
    if (k->general)
        return qx_sort_genprefix(key.text, key.len);
    if (k->human)
        return qx_sort_humanprefix(key.text, key.len);
    if (k->month)
        return static_cast<uint64_t>(qx_sort_month(key.text, key.len));
    if (k->version)
        return qx_sort_verprefix(key.text, key.len, k->fold);
    if (k->dictionary || k->printable)
        return kept_prefix(k, key.text, key.len);
    return prefix_of(key.text, key.len, k->fold);
}

uint64_t qx_sort_keyed_prefix(const qx_sort_order *o, const char *text, size_t len)
{
    return qx_sort_span_prefix(o, qx_sort_first_key(o, text, len));
}

uint64_t qx_sort_key(const qx_sort_order *o, const char *text, size_t len)
{
    if (o->keyed)
        return qx_sort_keyed_prefix(o, text, len);
    // qx_sort_compare skips the same blanks; otherwise the prefix could contradict it.
    if (o->ignore_blanks)
        skip_blanks(&text, &len);
    return prefix_of(text, len, o->fold);
}

int qx_sort_run_init(qx_sort_run *run)
{
    *run = qx_sort_run{};
    run->entries = vector_new(sizeof(qx_sort_entry), 1024);
    return run->entries ? 0 : -1;
}

void qx_sort_run_free(qx_sort_run *run)
{
    qx_sort_run_clear(run);
    // Clearing leaves at most one block, already unlinked from older ones, so a single free is
    // enough.
    free(run->blocks);
    vector_release(run->entries);
    *run = qx_sort_run{};
}

namespace {

constexpr size_t TABLE_START = 1024;
constexpr uint64_t DECIDE_AFTER = 65536; // lines looked up before a large run may give up

// Looking up every line costs more than it saves when few are repeated.
bool few_repeats(const qx_sort_run *run)
{
    return run->found * 8 < run->looked;
}

uint64_t hash_line(const char *p, size_t n)
{
    uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    memcpy(&w, p, n);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 29);
}

// Whether a line identical to text[0, len) is held; where it would go in the table if not.
bool table_has(const qx_sort_run *run, uint32_t h, const char *text, size_t len, size_t *slot)
{
    const auto *entries = static_cast<const qx_sort_entry *>(run->entries->data);
    size_t mask = run->table_cap - 1;
    for (size_t at = h & mask;; at = (at + 1) & mask) {
        uint64_t v = run->table[at];
        if (v == 0) {
            *slot = at;
            return false;
        }
        if (static_cast<uint32_t>(v >> 32) != h)
            continue;
        const char *rec = entries[static_cast<uint32_t>(v) - 1].rec;
        if (qx_sort_rec_len(rec) == len && memcmp(qx_sort_rec_text(rec), text, len) == 0)
            return true;
    }
}

// A table twice as large, holding what the old one did: false without memory.
bool table_grow(qx_sort_run *run)
{
    size_t cap = run->table_cap ? run->table_cap * 2 : TABLE_START;
    auto *bigger = static_cast<uint64_t *>(calloc(cap, sizeof(uint64_t)));
    if (!bigger)
        return false;
    for (size_t i = 0; i < run->table_cap; ++i) {
        uint64_t v = run->table[i];
        if (v == 0)
            continue;
        size_t at = static_cast<uint32_t>(v >> 32) & (cap - 1);
        while (bigger[at] != 0)
            at = (at + 1) & (cap - 1);
        bigger[at] = v;
    }
    free(run->table);
    run->table = bigger;
    run->table_cap = cap;
    return true;
}

void table_drop(qx_sort_run *run)
{
    free(run->table);
    run->table = nullptr;
    run->table_cap = run->table_used = 0;
}

// Before a line goes in: true when it is to be left out (identical to one held). *h and
// *slot say where it goes in the table (*slot SIZE_MAX: nowhere).
bool is_held(qx_sort_run *run, const char *text, size_t len, uint32_t *h, size_t *slot)
{
    *slot = SIZE_MAX;
    if (!run->distinct || run->table_lost)
        return false;
    // Kept at most half full, so a probe soon meets a free slot.
    if ((run->table_used + 1) * 2 > run->table_cap) {
        if (run->looked >= DECIDE_AFTER && few_repeats(run)) {
            run->distinct = false;
            table_drop(run);
            return false;
        }
        if (!table_grow(run)) {
            run->table_lost = true;
            table_drop(run);
            return false;
        }
    }
    *h = static_cast<uint32_t>(hash_line(text, len));
    ++run->looked;
    bool held = table_has(run, *h, text, len, slot);
    run->found += held;
    return held;
}

// The line just added is entry count - 1.
void table_put(qx_sort_run *run, uint32_t h, size_t slot)
{
    size_t index = run->entries->count;
    if (slot == SIZE_MAX)
        return;
    if (index >= UINT32_MAX) { // entry numbers no longer fit: no more checks in this run
        run->table_lost = true;
        table_drop(run);
        return;
    }
    run->table[slot] = static_cast<uint64_t>(h) << 32 | index;
    ++run->table_used;
}

} // namespace

namespace {

// Enters the record `rec` of a line into the run's list: 0, or -1 without memory.
int add_entry(qx_sort_run *run, const qx_sort_order *o, char *rec, const char *text, size_t len)
{
    qx_sort_entry e{0, rec, NO_SPAN, 0};
    if (o->keyed) {
        // Keep where the first key lies: ties on the prefix then need not look for it again.
        qx_sort_span k = qx_sort_first_key(o, text, len);
        e.key = qx_sort_span_prefix(o, k);
        size_t off = static_cast<size_t>(k.text - text);
        if (off < NO_SPAN && k.len < NO_SPAN) {
            e.key_off = static_cast<uint32_t>(off);
            e.key_len = static_cast<uint32_t>(k.len);
        }
    } else {
        e.key = qx_sort_key(o, text, len);
    }
    return vector_pushback(run->entries, &e);
}

} // namespace

int qx_sort_run_add(qx_sort_run *run, const qx_sort_order *o, const char *text, size_t len)
{
    uint32_t h = 0;
    size_t slot;
    if (is_held(run, text, len, &h, &slot))
        return 1;
    size_t need = (len + 9 + 7) & ~size_t(7);
    if (need > run->left) {
        size_t size = need > ARENA_BLOCK ? need : ARENA_BLOCK;
        auto *block = static_cast<qx_sort_arena_block *>(malloc(sizeof(qx_sort_arena_block) + size));
        if (!block)
            return -1;
        *block = qx_sort_arena_block{run->blocks, size};
        run->blocks = block;
        run->next = reinterpret_cast<char *>(block + 1);
        run->left = size;
    }
    char *rec = run->next;
    if (add_entry(run, o, rec, text, len) != 0)
        return -1;
    uint64_t length = len;
    memcpy(rec, &length, sizeof length);
    memcpy(rec + 8, text, len);
    rec[8 + len] = '\0';
    run->next += need;
    run->left -= need;
    run->arena_used += need;
    table_put(run, h, slot);
    return 0;
}

static_assert(QX_SORT_RECORD_LEAD == sizeof(qx_sort_arena_block) + 8, "a block's header, then the length");

int qx_sort_run_adopt(qx_sort_run *run, const qx_sort_order *o, char *mem, size_t len)
{
    auto *block = reinterpret_cast<qx_sort_arena_block *>(mem);
    char *rec = reinterpret_cast<char *>(block + 1);
    uint32_t h = 0;
    size_t slot;
    if (is_held(run, rec + 8, len, &h, &slot)) {
        free(mem);
        return 1;
    }
    if (add_entry(run, o, rec, rec + 8, len) != 0) {
        free(mem);
        return -1;
    }
    run->arena_used += len + 9;
    table_put(run, h, slot);
    uint64_t length = len;
    memcpy(rec, &length, sizeof length);
    rec[8 + len] = '\0';
    // Behind the newest block, whose free space new lines still fill.
    *block = qx_sort_arena_block{nullptr, len + 9};
    if (run->blocks) {
        block->prev = run->blocks->prev;
        run->blocks->prev = block;
    } else {
        run->blocks = block;
        run->next = nullptr;
        run->left = 0;
    }
    return 0;
}

uint64_t qx_sort_run_bytes(const qx_sort_run *run)
{
    return run->arena_used + 2 * sizeof(qx_sort_entry) * run->entries->count + run->table_cap * sizeof(uint64_t);
}

size_t qx_sort_run_count(const qx_sort_run *run)
{
    return run->entries->count;
}

void qx_sort_run_sort(qx_sort_run *run, const qx_sort_order *o)
{
    table_drop(run); // its entry numbers are about to change
    auto *first = static_cast<qx_sort_entry *>(run->entries->data);
    size_t n = run->entries->count;
    // A stable sort of the lines in reverse reading order puts a later equal line first;
    // with keys, equal lines keep their reading order.
    if (!o->keyed)
        std::reverse(first, first + n);
    const qx_sort_order order = *o;
    const bool desc = qx_sort_key_desc(o);
    auto less = [&order, desc](const qx_sort_entry &a, const qx_sort_entry &b) {
        if (a.key != b.key)
            return desc ? a.key > b.key : a.key < b.key;
        const char *at = qx_sort_rec_text(a.rec), *bt = qx_sort_rec_text(b.rec);
        if (order.keyed && a.key_off != NO_SPAN && b.key_off != NO_SPAN)
            return qx_sort_keyed_compare_spans(&order, at, qx_sort_rec_len(a.rec), {at + a.key_off, a.key_len}, bt,
                                               qx_sort_rec_len(b.rec), {bt + b.key_off, b.key_len}) < 0;
        return qx_sort_compare(&order, at, qx_sort_rec_len(a.rec), bt, qx_sort_rec_len(b.rec)) < 0;
    };
    auto *scratch = static_cast<qx_sort_entry *>(malloc(n * sizeof *first));
    qx_stable_sort(first, n, scratch, less);
    free(scratch);
}

const char *qx_sort_run_at(const qx_sort_run *run, size_t i)
{
    // `i` must be below the count. The record lies in the arena, so the pointer is good only until
    // the run is cleared or freed.
    return static_cast<const qx_sort_entry *>(run->entries->data)[i].rec;
}

void qx_sort_run_clear(qx_sort_run *run)
{
    vector_clear(run->entries);
    table_drop(run);
    if (run->looked > 0 && few_repeats(run))
        run->distinct = false;
    run->looked = run->found = 0;
    run->table_lost = false;
    run->arena_used = 0;
    // Keep the newest block only if it is an ordinary one; large ones go back at once.
    qx_sort_arena_block *keep = run->blocks && run->blocks->size == ARENA_BLOCK ? run->blocks : nullptr;
    qx_sort_arena_block *b = keep ? keep->prev : run->blocks;
    while (b) {
        qx_sort_arena_block *prev = b->prev;
        free(b);
        b = prev;
    }
    run->blocks = keep;
    if (keep) {
        keep->prev = nullptr;
        run->next = reinterpret_cast<char *>(keep + 1);
        run->left = keep->size;
    } else {
        run->next = nullptr;
        run->left = 0;
    }
}
