// Setting words through stty's reader on a fake terminal record: a refused list leaves the
// record and the sizes as they were and names one of its own words; an accepted one gives a
// record that the same words leave unchanged (every setting is an assignment).
#include "commands/stty/stty.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    termios start;
    if (size < sizeof start)
        return 0;
    memcpy(&start, data, sizeof start);
    data += sizeof start;
    size -= sizeof start;

    // Words separated by NUL bytes, each its own allocation so overreads are caught.
    std::vector<char *> words;
    size_t from = 0;
    for (size_t i = 0; i <= size && words.size() < 32; ++i) {
        if (i == size || data[i] == 0) {
            char *w = static_cast<char *>(malloc(i - from + 1));
            memcpy(w, data + from, i - from);
            w[i - from] = 0;
            words.push_back(w);
            from = i + 1;
        }
    }
    int count = static_cast<int>(words.size());

    termios t = start;
    qx_stty_size sizes{true, true, 7, 9};
    const char *bad = nullptr;
    int r = qx_stty_apply(&t, count, words.data(), &sizes, &bad);
    if (r != 0) {
        check(r == 1);
        check(memcmp(&t, &start, sizeof t) == 0);
        check(sizes.rows_given && sizes.cols_given && sizes.rows == 7 && sizes.cols == 9);
        bool named = false;
        for (char *w : words)
            named = named || (bad >= w && bad <= w + strlen(w));
        check(named);
    } else {
        // Only the four control characters that raw and cooked set may change.
        check(t.c_line == start.c_line);
        for (size_t k = 0; k < NCCS; ++k)
            check(t.c_cc[k] == start.c_cc[k] || k == VMIN || k == VTIME || k == VEOF || k == VEOL);
        check(cfgetispeed(&t) == cfgetispeed(&start) && cfgetospeed(&t) == cfgetospeed(&start));
        termios again = t;
        qx_stty_size second{};
        check(qx_stty_apply(&again, count, words.data(), &second, &bad) == 0);
        check(memcmp(&again, &t, sizeof t) == 0);
        check(second.rows_given == sizes.rows_given && second.cols_given == sizes.cols_given);
        check(!sizes.rows_given || second.rows == sizes.rows);
        check(!sizes.cols_given || second.cols == sizes.cols);
    }
    for (char *w : words)
        free(w);
    return 0;
}
