// Vector growth and lookup against std::vector, and the option scanner on a long command line.
#include "lib/option.hpp"
#include "lib/vector.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void BM_vector_pushback(benchmark::State &state)
{
    // Each iteration creates, fills and releases a fresh vector, so growth is timed every time and
    // not only in the first pass.
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        vector *v = vector_new(sizeof(uint64_t), 1);
        for (uint64_t i = 0; i < n; ++i)
            vector_pushback(v, &i);
        benchmark::DoNotOptimize(v->data);
        vector_release(v);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
// Range steps through powers of 8 between its ends, so n is 1024, 4096, 32768, 262144 and 1048576.
BENCHMARK(BM_vector_pushback)->Range(1 << 10, 1 << 20);

void BM_std_vector_push_back(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<uint64_t> v;
        for (uint64_t i = 0; i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_std_vector_push_back)->Range(1 << 10, 1 << 20);

void BM_vector_pushmulti(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    // Values go in 64 at a time, so n should be a multiple of 64: 1024 takes 16 calls. Otherwise
    // the last chunk would push more than n values while the item count still said n.
    std::vector<uint64_t> chunk(64, 7);
    for (auto _ : state) {
        vector *v = vector_new(sizeof(uint64_t), 1);
        for (size_t i = 0; i < n; i += chunk.size())
            vector_pushmulti(v, chunk.data(), chunk.size());
        benchmark::DoNotOptimize(v->data);
        vector_release(v);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_vector_pushmulti)->Range(1 << 10, 1 << 20);

void BM_vector_find_last(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    vector *v = vector_new(sizeof(uint64_t), n);
    for (uint64_t i = 0; i < n; ++i)
        vector_pushback(v, &i);
    // The values 0 to n - 1 are distinct, so this one occurs only at the very end. Each lookup is
    // counted as n items, which makes the rate one per element passed over.
    uint64_t last = n - 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(vector_find(v, &last));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
    vector_release(v);
}
BENCHMARK(BM_vector_find_last)->Range(1 << 10, 1 << 16);

// A command line of options and operands, as a file-walking command would get from xargs.
void BM_option_scan(benchmark::State &state)
{
    // This yields 1040 words: 334 times -lv, 666 file names, and 20 pairs of -n and 10. At i = 0
    // the words are -lv, -n, 10; at i = 50 they are file50, -n, 10.
    std::vector<std::string> words;
    for (int i = 0; i < 1000; ++i) {
        words.push_back(i % 3 ? "file" + std::to_string(i) : "-lv");
        if (i % 50 == 0) {
            words.push_back("-n");
            words.push_back("10");
        }
    }
    // The extra slot holds the terminating null pointer that an argv array ends with.
    std::vector<char *> argv_store(words.size() + 1);
    for (auto _ : state) {
        // The scanner gets pointers to argc and argv, so the array, the count and the pointer are
        // set up anew for each pass and no change made by one scan reaches the next. The words
        // must not be added to or altered after this, as the array points into them.
        for (size_t i = 0; i < words.size(); ++i)
            argv_store[i] = words[i].data();
        argv_store[words.size()] = nullptr;
        int argc = static_cast<int>(words.size());
        char **argv = argv_store.data();
        e_option_state st;
        e_initoption(&st, &argc, &argv, 1);
        int64_t value = 0;
        // Only n has its number fetched; every other code is passed over until E_OPT_END.
        for (int code; (code = e_getoption(&st)) != E_OPT_END;)
            if (code == 'n')
                e_opt_getint(&st, &value);
        benchmark::DoNotOptimize(argc);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_option_scan);

} // namespace

BENCHMARK_MAIN();
