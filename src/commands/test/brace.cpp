// [: test whose last word must be "]".
#include "commands/test/test.hpp"
#include "lib/posix_mode.hpp"
#include "util/util.hpp"

#include <cstring>

int qx_brace(int argc, char **argv)
{
    if (argc == 1 && strcmp(argv[0], "--version") == 0)
        return qx_print_version("[");
    if (argc <= 0 || strcmp(argv[argc - 1], "]") != 0) {
        qx_warn("[", 0, "missing ']'");
        return qx_posix_mode ? 2 : 1; // a syntax error, as in GNU's [
    }
    return qx_test_run(argc - 1, argv);
}
