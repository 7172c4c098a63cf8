// Word lists through test's evaluator: it must end, stay inside its words and give one of
// its statuses.
#include "commands/test/test.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    // Words separated by NUL bytes, each its own allocation so overreads are caught.
    std::vector<char *> words;
    size_t start = 0;
    for (size_t i = 0; i <= size && words.size() < 48; ++i) {
        if (i == size || data[i] == 0) {
            char *w = static_cast<char *>(malloc(i - start + 1));
            memcpy(w, data + start, i - start);
            w[i - start] = 0;
            words.push_back(w);
            start = i + 1;
        }
    }
    std::vector<char *> argv = words;
    argv.push_back(nullptr);
    std::vector<char *> whole = argv; // the evaluator writes "-l" lengths into its words
    int by_words = qx_test_expression(static_cast<int>(words.size()), whole.data());
    if (by_words > 1 || by_words < QX_TEST_STRAY_CLOSE)
        abort();
    qx_test_state st;
    qx_test_init(&st, static_cast<int>(words.size()), argv.data());
    int status = qx_test_eval(&st);
    if (status > 1 || status < QX_TEST_STRAY_CLOSE)
        abort();
    if (st.count < 0 || st.count > static_cast<int>(words.size()))
        abort();
    for (char *w : words)
        free(w);
    return 0;
}
