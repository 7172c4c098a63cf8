// Arbitrary argument vectors through the option scanner, fetching values at arbitrary
// points: it must stay inside the arguments, end, and leave a null-terminated operand list.
#include "lib/option.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Values above 255 keep these long options apart from single-character codes. The scan loop
// accepts only 1001 to 1003 from that range, so a new entry here must widen its check.
const e_longoption table[] = {
    {"--append", 'a'}, {"--name", 'n'}, {"--size", 1001}, {"--x", 1002}, {"--name-only", 1003}, {},
};

const e_longoption words[] = {{"none", 'U'}, {"name", 'n'}, {"size", 's'}, {}};

void check(bool ok)
{
    if (!ok)
        abort();
}

// The end is inclusive, so an empty value pointing at an argument's terminating NUL still counts
// as inside.
bool inside(const char *p, const std::vector<char *> &args)
{
    for (char *a : args)
        if (p >= a && p <= a + strlen(a))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size < 2)
        return 0;
    unsigned mode = data[0];
    unsigned fetch_pattern = data[1];
    // The rest: arguments separated by NUL bytes, each its own allocation.
    std::vector<char *> args;
    size_t start = 2;
    // Running to i == size closes the last argument without a trailing NUL byte. With size 2 the
    // loop yields one empty argument.
    for (size_t i = 2; i <= size && args.size() < 64; ++i) {
        if (i == size || data[i] == 0) {
            char *a = static_cast<char *>(malloc(i - start + 1));
            memcpy(a, data + start, i - start);
            a[i - start] = '\0';
            args.push_back(a);
            start = i + 1;
        }
    }
    // The scanner works on this copy of the pointers, so args still holds every allocation for
    // inside() and the final free, whatever happens to the copy.
    std::vector<char *> vec(args);
    vec.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    char **argv = vec.data();

    e_option_state st;
    e_initoption(&st, &argc, &argv, mode & 1);
    if (mode & 2)
        e_setlongoption(&st, table);
    size_t budget = 2 * size + 4;
    int code = 0;
    for (unsigned step = 0;; ++step) {
        // Aborts if the scanner has not ended after 2 * size + 4 calls, for example 8 calls for a
        // two-byte input.
        check(budget-- > 0);
        code = e_getoption(&st);
        if (code == E_OPT_END || code == E_OPT_HELP)
            break;
        check((code >= 1 && code <= 255) || (code >= 1001 && code <= 1003) || code == E_OPT_VERSION ||
              code == E_OPT_AMBIGUOUS);
        int64_t v = 0;
        // Two bits choose the fetch, repeating every four steps: pattern 0xE4 gives 0, 1, 2, 3 for
        // steps 0 to 3.
        switch ((fetch_pattern >> (step % 4 * 2)) & 3) {
        case 1: check(e_opt_getint(&st, &v) <= 2); break;
        case 2: check(e_opt_getsize(&st, &v) <= 2); break;
        case 3:
            if (const char *s = e_opt_getstr(&st))
                check(inside(s, args));
            break;
        default:
            // Some steps fetch nothing, some an optional value, some one of the words.
            if ((step & 12) == 4) {
                if (const char *s = e_opt_getattached(&st))
                    check(inside(s, args));
            } else if (step & 8) {
                // Within each 16 steps, 8 to 11 pass 0 as the last argument and 12 to 15 pass 'x',
                // which is why 'x' is an accepted result.
                int choice = e_opt_getchoice(&st, words, step & 4 ? 'x' : 0);
                check(choice == 'U' || choice == 'n' || choice == 's' || choice == 'x' || choice == '-');
            }
            break;
        }
    }
    if (code == E_OPT_END) {
        // argc and argv were handed over by address, so here they describe the operands left by
        // the scan. A help result skips these checks.
        check(argc >= 0 && argc <= static_cast<int>(args.size()));
        check(argv[argc] == nullptr);
        for (int i = 0; i < argc; ++i)
            check(inside(argv[i], args));
    }
    for (char *a : args)
        free(a);
    return 0;
}
