// [: test whose last word must be "]".
#include "commands/test/test.hpp"
#include "util/util.hpp"

#include <cstring>

int qx_brace(int argc, char **argv)
{
    if (argc == 1 && strcmp(argv[0], "--version") == 0)
        return qx_print_version("[");
    if (argc <= 0 || strcmp(argv[argc - 1], "]") != 0) {
        qx_warn("[", 0, "missing ']'");
        return 1;
    }
    return qx_test_run(argc - 1, argv);
}
