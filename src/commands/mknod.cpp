// mknod: create a FIFO or a block or character special file.
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Turns one command line into a single mknod call. Options are taken off first, leaving NAME at
// argv[0] and TYPE at argv[1]; the operand count is then checked, and only after that are the type
// and device numbers read. Each step that fails prints its own message and gives a nonzero status,
// so nothing is created after an error.
constexpr const char *usage_lines[] = {
    "Usage: mknod [OPTION]... NAME TYPE [MAJOR MINOR]\n",
    "Create the special file NAME of the given TYPE.\n",
    "\n",
    "    -m    set file permission bits to MODE\n",
    "\n",
    "TYPE may be:\n",
    "  b      create a block special file (MAJOR MINOR is mandatory)\n",
    "  c, u   create a character special file (MAJOR MINOR is mandatory)\n",
    "  p      create a FIFO (MAJOR MINOR is omitted)\n",
};

int qx_mknod_operands(int argc, char **argv);
int qx_mknod_make(int argc, char **argv, int64_t mode);

} // namespace

int qx_mknod(int argc, char **argv)
{
    int64_t mode = 0777;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case 'm':
            if (e_opt_getint(&st, &mode) != 0) {
                qx_warn("mknod", 0, "missing or invalid operand of -%c", c);
                return 2;
            }
            break;
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch("mknod", c, qx_switch_msg::named);
        }
    }
    // Only the nine rwx bits may be set: 01000 is refused, and so is a negative number, whose high
    // bits are set.
    if (mode & ~static_cast<int64_t>(0777)) {
        qx_warn("mknod", 0, "invalid mode");
        return 1;
    }
    // Must come first: qx_mknod_make reads argv[1] without checking argc.
    if (int status = qx_mknod_operands(argc, argv))
        return status;
    return qx_mknod_make(argc, argv, mode);
}

namespace {

int qx_mknod_operands(int argc, char **argv)
{
    if (argc <= 1)
        qx_warn("mknod", 0, "missing operand");
    else if (argc == 3)
        qx_warn("mknod", 0, "missing operand after '%s'", argv[2]);
    else if (argc > 4)
        qx_warn("mknod", 0, "extra operand '%s'", argv[4]);
    else if (strlen(argv[1]) > 1)
        qx_warn("mknod", 0, "type specifier too long");
    else
        return 0;
    return 1;
}

int qx_mknod_make(int argc, char **argv, int64_t mode)
{
    mode_t type;
    // Stays 0 for a FIFO, where mknod ignores the device number.
    dev_t dev = makedev(0, 0);
    switch (argv[1][0]) {
    case 'p': type = S_IFIFO; break;
    case 'b': type = S_IFBLK; break;
    case 'c':
    case 'u': type = S_IFCHR; break;
    default: qx_warn("mknod", 0, "invalid type"); return 1;
    }
    if (type != S_IFIFO) {
        // Two operands pass the earlier count check, so "NAME b" without numbers is caught here.
        if (argc != 4) {
            qx_warn("mknod", 0, "missing operand");
            return 1;
        }
        // Base 0 follows the prefix: "0x10" is 16, "010" is 8.
        auto major_no = static_cast<uint32_t>(strtoul(argv[2], nullptr, 0));
        auto minor_no = static_cast<uint32_t>(strtoul(argv[3], nullptr, 0));
        dev = makedev(major_no, minor_no);
    }
    // The umask still applies: 0777 under umask 022 gives 0755.
    if (mknod(argv[0], type | static_cast<mode_t>(mode), dev) != 0) {
        qx_warn("mknod", errno, "%s", argv[0]);
        return 1;
    }
    return 0;
}

} // namespace
