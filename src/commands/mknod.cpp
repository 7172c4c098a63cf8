// mknod: create a FIFO or a block or character special file.
#include "lib/modespec.hpp"
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr char usage_lines[][69] = {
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

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--mode", 'm'},
    {},
};

// The kernel's limits: a 12-bit major and a 20-bit minor number.
constexpr unsigned long major_limit = 1ul << 12;
constexpr unsigned long minor_limit = 1ul << 20;
// What -m's modes are applied to, as for a file that is created.
constexpr uint32_t mode_base = 0666;

int check_operands(int argc, char **argv);
int make_node(int argc, char **argv, uint32_t mode);

} // namespace

int qx_mknod(int argc, char **argv)
{
    uint32_t mode = 0777;
    const char *mode_text = nullptr;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case 'm':
            if (!(mode_text = e_opt_getstr(&st))) {
                qx_warn("mknod", 0, "missing or invalid operand of -%c", c);
                return 2;
            }
            break;
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        default: return qx_unknown_switch("mknod", c, qx_switch_msg::named, &st);
        }
    }
    // The octal and symbolic modes chmod takes; only permission bits may come out.
    if (mode_text) {
        qx_mode_change change;
        bool valid = qx_mode_compile(mode_text, &change) == qx_mode_error::none;
        if (valid)
            mode = qx_mode_apply(change, mode_base);
        if (!valid || (mode & ~0777u)) {
            qx_warn("mknod", 0, "invalid mode");
            return 1;
        }
    }
    if (int status = check_operands(argc, argv))
        return status;
    return make_node(argc, argv, mode);
}

namespace {

int check_operands(int argc, char **argv)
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

// A device number as the kernel can hold it: decimal digits only, below `limit`.
bool read_device_number(const char *text, unsigned long limit, unsigned long *out)
{
    if (!*text)
        return false;
    unsigned long n = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + static_cast<unsigned long>(*p - '0');
        if (n >= limit)
            return false;
    }
    *out = n;
    return true;
}

int make_node(int argc, char **argv, uint32_t mode)
{
    mode_t type;
    dev_t dev = makedev(0, 0);
    switch (argv[1][0]) {
    case 'p': type = S_IFIFO; break;
    case 'b': type = S_IFBLK; break;
    case 'c':
    case 'u': type = S_IFCHR; break;
    default: qx_warn("mknod", 0, "invalid type"); return 1;
    }
    if (type != S_IFIFO) {
        if (argc != 4) {
            qx_warn("mknod", 0, "missing operand");
            return 1;
        }
        unsigned long major_no, minor_no;
        if (!read_device_number(argv[2], major_limit, &major_no)) {
            qx_warn("mknod", 0, "invalid major device number '%s'", argv[2]);
            return 1;
        }
        if (!read_device_number(argv[3], minor_limit, &minor_no)) {
            qx_warn("mknod", 0, "invalid minor device number '%s'", argv[3]);
            return 1;
        }
        dev = makedev(major_no, minor_no);
    }
    if (mknod(argv[0], type | static_cast<mode_t>(mode), dev) != 0) {
        qx_warn("mknod", errno, "%s", argv[0]);
        return 1;
    }
    return 0;
}

} // namespace
