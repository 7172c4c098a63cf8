// time: run a command and report the wall-clock time it took.
#include "lib/exec_spawn_frontends.hpp"
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

constexpr char usage_lines[][89] = {
    "Usage: time [OPTION]... COMMAND [ARGUMENTS]...\n",
    "Time a command.\n",
    "\n",
    "    -a    (Used together with -o.) Do not overwrite but append.\n",
    "    -o    Do not send the results to standard output, but overwrite the specified file.\n",
    "    -p    Use the portable output format.\n",
};

// GNU time's long options for these letters, in its order (an ambiguity report lists them so); --output is a prefix of --output-file.
constexpr e_longoption long_options[] = {
    {"--append", 'a'},
    {"--output-file", 'o'},
    {"--portability", 'p'},
    {},
};

uint64_t now_ms();
int write_report(const char *file, bool append, const char *line);

} // namespace

int qx_time(int argc, char **argv)
{
    bool append = false, portable = false;
    const char *file = nullptr;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 0);
    e_setlongoption(&st, long_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        case 'a': append = true; break;
        case 'p': portable = true; break;
        case 'o':
            if (!(file = e_opt_getstr(&st)))
                return qx_usage_error(usage_lines);
            break;
        default: return qx_unknown_switch("time", c, qx_switch_msg::named, &st);
        }
    }
    if (argc == 0) {
        qx_warn("time", 0, "missing operand");
        return 1;
    }
    if (file && !*file)
        file = nullptr;

    uint64_t start = now_ms();
    int status = static_cast<int>(static_cast<uint32_t>(e_spawnvp(1, argv[0], argv)));
    uint64_t elapsed = now_ms() - start;

    char line[64];
    if (portable)
        snprintf(line, sizeof line, "real %llu.%02u", static_cast<unsigned long long>(elapsed / 1000),
                 static_cast<unsigned>(elapsed % 1000 / 10));
    else
        snprintf(line, sizeof line, "real %llum%u.%03us", static_cast<unsigned long long>(elapsed / 60000),
                 static_cast<unsigned>(elapsed / 1000 % 60), static_cast<unsigned>(elapsed % 1000));
    if (write_report(file, append, line) != 0 && status == 0)
        status = 1;
    return status;
}

namespace {

// Elapsed time is measured on the monotonic clock, so a clock step cannot make it negative.
uint64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying so the product is computed in 64 bits; the nanoseconds are cut to
    // whole milliseconds.
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

// The report on standard error, or into `file`; 1 when writing the file failed.
int write_report(const char *file, bool append, const char *line)
{
    if (!file) {
        qx_say(stderr, nullptr, 0, "%s", line);
        return 0;
    }
    FILE *out = fopen(file, append ? "ab" : "wb");
    if (!out) {
        // A file that cannot be opened only brings a warning; returning 0 leaves the command's
        // status alone.
        qx_warn("time", 0, "%s: file open error", file);
        return 0;
    }
    // The flush brings out errors, such as a full disk, that buffering would hide from fprintf.
    bool failed = fprintf(out, "%s\n", line) < 0 || fflush(out) != 0;
    // Saved before fclose, which may overwrite errno; the first failure is the one reported.
    int err = errno;
    if (fclose(out) != 0 && !failed) {
        failed = true;
        err = errno;
    }
    if (failed) {
        qx_warn("time", err, "%s", file);
        return 1;
    }
    return 0;
}

} // namespace
