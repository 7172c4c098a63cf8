// The environment functions against a model list of texts, with allocations failing where the
// input says: a name is present at most once, a refused or failed call leaves the list as it
// was, and an accepted one adds exactly the pair given.
#include "lib/args_env.hpp"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

struct Failing {
    long grant = -1; // allocations still granted; -1 never fails
};

void *failing_alloc(void *ctx, size_t bytes)
{
    auto *f = static_cast<Failing *>(ctx);
    if (f->grant == 0)
        return nullptr;
    if (f->grant > 0)
        --f->grant;
    return malloc(bytes ? bytes : 1);
}

void failing_free(void *, void *block) { free(block); }

std::string name_of(const std::string &pair)
{
    size_t eq = pair.find('=');
    return eq == std::string::npos ? pair : pair.substr(0, eq);
}

bool present(const std::vector<std::string> &list, size_t from, const std::string &name)
{
    for (size_t i = from; i < list.size(); ++i)
        if (list[i].compare(0, name.size() + 1, name + "=") == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    Failing f;
    vector *block = vector_new_ex(1, 4, &f, failing_alloc, failing_free);
    vector *env = vector_new_ex(sizeof(char *), 2, &f, failing_alloc, failing_free);
    check(block && env);
    std::vector<std::string> raw;      // the model of the block's entries
    std::vector<std::string> pointers; // the model of the pointer list
    std::deque<std::string> texts;     // the pairs the pointer list points at
    size_t i = 0;
    while (i + 2 <= size && raw.size() < 64) {
        unsigned op = data[i++];
        unsigned len = data[i++] % 24;
        if (i + len > size)
            len = static_cast<unsigned>(size - i);
        std::string pair(reinterpret_cast<const char *>(data + i), len);
        i += len;
        pair = pair.substr(0, pair.find('\0'));
        f.grant = (op & 0x40) ? static_cast<long>((op >> 3) & 1) : -1;
        bool has_eq = pair.find('=') != std::string::npos;
        std::string name = name_of(pair);
        switch (op % 3) {
        case 0: {
            // From an entry's start, or past the end of the block.
            size_t from = raw.empty() ? 0 : (op >> 2) % (raw.size() + 1);
            size_t start = 0;
            for (size_t k = 0; k < from; ++k)
                start += raw[k].size() + 1;
            if (op & 0x80)
                start = block->count + 1 + (op & 3);
            int keep = (op >> 4) & 1;
            std::string before(static_cast<const char *>(block->data), block->count);
            int r = e_append_raw_environment_variable(block, pair.c_str(), keep, start);
            std::string after(static_cast<const char *>(block->data), block->count);
            if (op & 0x80) {
                check(r == 2 && after == before);
            } else if (!has_eq) {
                check(r == 3 && after == before);
            } else if (present(raw, from, name)) {
                check(r == (keep ? 0 : 4) && after == before);
            } else if (r == 5) {
                check(f.grant == 0 && after == before);
            } else {
                check(r == 0 && after == before + pair + std::string(1, '\0'));
                raw.push_back(pair);
            }
            break;
        }
        case 1: {
            int r = e_has_environment_variable(env, pair.c_str());
            check(r == (present(pointers, 0, name) ? 1 : 0));
            break;
        }
        default: {
            texts.push_back(pair);
            const char *p = texts.back().c_str();
            size_t count = env->count;
            int r = e_insert_environment_variable(env, p);
            if (!has_eq) {
                check(r == 2);
            } else if (present(pointers, 0, name)) {
                check(r == 3);
            } else if (r == 4) {
                check(f.grant == 0);
            } else {
                check(r == 0 && env->count == count + 1 && *vector_at_as<const char *>(env, count) == p);
                pointers.push_back(pair);
            }
            check(env->count == pointers.size());
            break;
        }
        }
    }
    f.grant = -1;
    // Each name at most once in either list.
    for (size_t a = 0; a < pointers.size(); ++a)
        for (size_t b = a + 1; b < pointers.size(); ++b)
            check(name_of(pointers[a]) != name_of(pointers[b]));
    vector_release(block);
    vector_release(env);
    return 0;
}
