// Deque, B-tree and directory reader against std::deque and std::map, at growing sizes.
#include "util/readdir.hpp"
#include "lib/btree.hpp"
#include "lib/deque.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// An element of N bytes; 392 is the size of a directory entry record.
template <size_t N> struct Elem {
    // N must be a multiple of 8 so that sizeof(Elem<N>) equals the N given to deque_new: 392 is 49
    // * 8, giving a key and 384 bytes of pad. With N = 8 the pad has length zero, which GCC and
    // Clang accept as an extension.
    uint64_t key;
    char pad[N - 8];
};

// Builds a deque whose element at position i has key i. The caller owns the result and must pass
// it to deque_release.
template <size_t N> deque *filled_deque(size_t n)
{
    deque *d = deque_new(N);
    Elem<N> e{};
    for (size_t i = 0; i < n; i++) {
        e.key = i;
        deque_push_back(d, &e);
    }
    return d;
}

template <size_t N> std::deque<Elem<N>> filled_std(size_t n)
{
    std::deque<Elem<N>> d;
    Elem<N> e{};
    for (size_t i = 0; i < n; i++) {
        e.key = i;
        d.push_back(e);
    }
    return d;
}

// Handed to Apply, this registers three runs of a benchmark; each run reads its own size back
// through st.range(0).
void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(100000)->Arg(1000000);
}

template <size_t N> void BM_deque_push_back(benchmark::State &st)
{
    // Filling and releasing both sit inside the timed loop, so each iteration pays for the whole
    // life of a deque. The item count is iterations times n, so the reported rate is per element:
    // 50 iterations at n = 1000 count as 50000 items.
    size_t n = static_cast<size_t>(st.range(0));
    for (auto _ : st) {
        deque *d = filled_deque<N>(n);
        benchmark::DoNotOptimize(d->count);
        deque_release(d);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * n));
}

template <size_t N> void BM_std_push_back(benchmark::State &st)
{
    size_t n = static_cast<size_t>(st.range(0));
    for (auto _ : st) {
        // The container is destroyed at the end of each pass, so its teardown is timed just as
        // deque_release is in BM_deque_push_back.
        auto d = filled_std<N>(n);
        benchmark::DoNotOptimize(d.size());
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * n));
}

// One insertion at a random position, then a pop at the back, so the size stays n. The deque
// is first grown by such insertions, as sort grows its line list, so its blocks are as full as
// they become in use.
void BM_deque_insert(benchmark::State &st)
{
    size_t n = static_cast<size_t>(st.range(0));
    deque *d = deque_new(8);
    std::mt19937_64 rng(1);
    Elem<8> e{};
    // The first insertion takes position 0 because rng() % 0 is undefined. After that i is also
    // the current count, so positions run from 0 to i - 1.
    for (size_t i = 0; i < n; i++)
        deque_insert(d, i ? rng() % i : 0, &e);
    for (auto _ : st) {
        // The deque holds n elements here, so rng() % n is a valid position; the pop must follow
        // each insertion to keep that true for the next pass.
        deque_insert(d, rng() % n, &e);
        deque_pop_back(d);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
    deque_release(d);
}

void BM_std_insert(benchmark::State &st)
{
    size_t n = static_cast<size_t>(st.range(0));
    // The starting elements are appended, so the generator's first draw goes to the first timed
    // insertion.
    auto d = filled_std<8>(n);
    std::mt19937_64 rng(1);
    Elem<8> e{};
    for (auto _ : st) {
        // Iterator offsets are signed, hence the cast of the unsigned remainder.
        d.insert(d.begin() + static_cast<long>(rng() % n), e);
        d.pop_back();
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
}

// Positions in random order: what a binary search over the deque does.
template <size_t N> void BM_deque_at_random(benchmark::State &st)
{
    size_t n = static_cast<size_t>(st.range(0));
    deque *d = filled_deque<N>(n);
    // BM_std_at_random uses the same seed, so both containers are asked for the same sequence of
    // positions. Drawing the number is timed in both.
    std::mt19937_64 rng(2);
    uint64_t sum = 0;
    for (auto _ : st)
        sum += static_cast<Elem<N> *>(deque_at(d, rng() % n))->key;
    // The sum runs across all iterations and is consumed once here, which keeps the compiler from
    // dropping the loads in the loop above.
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
    deque_release(d);
}

template <size_t N> void BM_std_at_random(benchmark::State &st)
{
    size_t n = static_cast<size_t>(st.range(0));
    auto d = filled_std<N>(n);
    std::mt19937_64 rng(2);
    uint64_t sum = 0;
    for (auto _ : st)
        sum += d[rng() % n].key;
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
}

// Every element in order by position, as the commands walk a listing.
template <size_t N> void BM_deque_iterate(benchmark::State &st)
{
    size_t n = static_cast<size_t>(st.range(0));
    deque *d = filled_deque<N>(n);
    for (auto _ : st) {
        // The sum restarts with each pass and is consumed inside the loop, so no pass can be
        // optimised away. For n = 1000 it comes to 0 + 1 + ... + 999 = 499500.
        uint64_t sum = 0;
        for (size_t i = 0; i < n; i++)
            sum += static_cast<Elem<N> *>(deque_at(d, i))->key;
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * n));
    deque_release(d);
}

template <size_t N> void BM_std_iterate(benchmark::State &st)
{
    size_t n = static_cast<size_t>(st.range(0));
    auto d = filled_std<N>(n);
    for (auto _ : st) {
        uint64_t sum = 0;
        // Elements are reached by index rather than by iterator, to match the lookup by position
        // in BM_deque_iterate.
        for (size_t i = 0; i < n; i++)
            sum += d[i].key;
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * n));
}

// Returns 1 or 0, not a three-way result. It must stay consistent with equal64: for two keys at
// most one of less64(a, b), less64(b, a) and equal64(a, b) holds.
int less64(const void *a, const void *b)
{
    return *static_cast<const int64_t *>(a) < *static_cast<const int64_t *>(b);
}
int equal64(const void *a, const void *b)
{
    return *static_cast<const int64_t *>(a) == *static_cast<const int64_t *>(b);
}

// Returns n distinct keys, the multiples of 7 from 0 to 7 * (n - 1), in an order fixed by the
// seed. For n = 4 they are 0, 7, 14 and 21, shuffled. The fixed seed gives the tree and the map
// the same insertion order.
std::vector<int64_t> shuffled_keys(size_t n)
{
    std::vector<int64_t> keys(n);
    for (size_t i = 0; i < n; i++)
        keys[i] = static_cast<int64_t>(i) * 7;
    std::shuffle(keys.begin(), keys.end(), std::mt19937_64(3));
    return keys;
}

// Stores each key as its own value, which lets BM_btree_iterate read values as int64_t. The caller
// releases the tree.
btree *filled_btree(const std::vector<int64_t> &keys)
{
    btree *t = btree_new(8, 8, less64, equal64);
    for (int64_t k : keys)
        btree_insert(t, &k, &k, 0);
    return t;
}

void BM_btree_insert(benchmark::State &st)
{
    // The keys are prepared before the loop, so shuffling is not timed, while building and
    // releasing the tree are.
    auto keys = shuffled_keys(static_cast<size_t>(st.range(0)));
    for (auto _ : st) {
        btree *t = filled_btree(keys);
        benchmark::DoNotOptimize(t->count);
        btree_release(t);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * keys.size()));
}

void BM_map_insert(benchmark::State &st)
{
    auto keys = shuffled_keys(static_cast<size_t>(st.range(0)));
    for (auto _ : st) {
        std::map<int64_t, int64_t> m;
        for (int64_t k : keys)
            m.emplace(k, k);
        benchmark::DoNotOptimize(m.size());
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * keys.size()));
}

void BM_btree_find(benchmark::State &st)
{
    auto keys = shuffled_keys(static_cast<size_t>(st.range(0)));
    btree *t = filled_btree(keys);
    size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(btree_find(t, &keys[i]));
        // The index wraps by comparison, avoiding a division in the timed loop. Keys are looked up
        // in the order they were inserted, and each of them is present, so no lookup measures a
        // miss.
        if (++i == keys.size())
            i = 0;
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
    btree_release(t);
}

void BM_map_find(benchmark::State &st)
{
    auto keys = shuffled_keys(static_cast<size_t>(st.range(0)));
    std::map<int64_t, int64_t> m;
    for (int64_t k : keys)
        m.emplace(k, k);
    size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(m.find(keys[i]));
        if (++i == keys.size())
            i = 0;
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
}

void BM_btree_iterate(benchmark::State &st)
{
    auto keys = shuffled_keys(static_cast<size_t>(st.range(0)));
    btree *t = filled_btree(keys);
    for (auto _ : st) {
        int64_t sum = 0;
        // The iterator's valid flag ends the walk. Values equal keys, so for n = 1000 the sum is 7
        // * 499500 = 3496500, the same as in BM_map_iterate.
        for (btree_it it = btree_begin(t); it.valid; btree_next(&it))
            sum += *static_cast<int64_t *>(it.value);
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * keys.size()));
    btree_release(t);
}

void BM_map_iterate(benchmark::State &st)
{
    auto keys = shuffled_keys(static_cast<size_t>(st.range(0)));
    std::map<int64_t, int64_t> m;
    for (int64_t k : keys)
        m.emplace(k, k);
    for (auto _ : st) {
        int64_t sum = 0;
        for (const auto &kv : m)
            sum += kv.second;
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * keys.size()));
}

// A directory of n empty files under BENCH_DIR (or /tmp), made once and kept for reruns.
std::string bench_dir(size_t n)
{
    const char *base = getenv("BENCH_DIR");
    // An unset and an empty BENCH_DIR both fall back to /tmp, giving for example
    // /tmp/readdir-2000. The size is part of the name, so each size has its own directory.
    std::string dir = std::string(base && *base ? base : "/tmp") + "/readdir-" + std::to_string(n);
    // The marker lies beside the directory, not in it, so that it does not add an entry to the
    // listing whose count BM_readdir checks.
    std::string done = dir + ".done";
    if (access(done.c_str(), F_OK) != 0) {
        mkdir(dir.c_str(), 0755);
        // The fixed seed repeats the same names, so filling again after an interrupted run reopens
        // the files already there instead of adding others.
        std::mt19937 rng(4);
        for (size_t i = 0; i < n; i++) {
            // The random part makes name order differ from creation order, giving a sort some
            // work; the index keeps names unique even if the generator repeats a number.
            std::string p = dir + "/f" + std::to_string(rng()) + "_" + std::to_string(i);
            int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd >= 0) {
                if (write(fd, p.data(), i % 97) < 0)
                    perror(p.c_str());
                close(fd);
            }
        }
        // The marker is created only after the loop, so a run stopped midway leaves none and the
        // next run fills the directory again.
        close(open(done.c_str(), O_WRONLY | O_CREAT, 0644));
    }
    return dir;
}

void BM_readdir(benchmark::State &st)
{
    size_t n = static_cast<size_t>(st.range(0));
    int order = static_cast<int>(st.range(1));
    // The directory is prepared before the timed loop, so creating the files does not count.
    std::string dir = bench_dir(n);
    for (auto _ : st) {
        deque *d = qx_readdir(dir.c_str(), order, 0, 0);
        if (!d || d->count != n) {
            st.SkipWithError("listing failed");
            break;
        }
        deque_release(d);
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * n));
}

} // namespace

BENCHMARK(BM_deque_push_back<8>)->Apply(sizes);
BENCHMARK(BM_std_push_back<8>)->Apply(sizes);
// At the largest size the elements alone take 392 * 1000000 bytes, about 392 MB.
BENCHMARK(BM_deque_push_back<392>)->Apply(sizes);
BENCHMARK(BM_std_push_back<392>)->Apply(sizes);
BENCHMARK(BM_deque_insert)->Apply(sizes);
BENCHMARK(BM_std_insert)->Apply(sizes);
BENCHMARK(BM_deque_at_random<8>)->Apply(sizes);
BENCHMARK(BM_std_at_random<8>)->Apply(sizes);
BENCHMARK(BM_deque_at_random<392>)->Apply(sizes);
BENCHMARK(BM_std_at_random<392>)->Apply(sizes);
BENCHMARK(BM_deque_iterate<8>)->Apply(sizes);
BENCHMARK(BM_std_iterate<8>)->Apply(sizes);
BENCHMARK(BM_deque_iterate<392>)->Apply(sizes);
BENCHMARK(BM_std_iterate<392>)->Apply(sizes);
BENCHMARK(BM_btree_insert)->Apply(sizes);
BENCHMARK(BM_map_insert)->Apply(sizes);
BENCHMARK(BM_btree_find)->Apply(sizes);
BENCHMARK(BM_map_find)->Apply(sizes);
BENCHMARK(BM_btree_iterate)->Apply(sizes);
BENCHMARK(BM_map_iterate)->Apply(sizes);
// The product of both lists gives eight runs: each file count, read as range(0), with each order
// value, read as range(1).
BENCHMARK(BM_readdir)->ArgsProduct({{2000, 20000}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
