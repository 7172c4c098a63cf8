// tee: copy standard input to every named file and to standard output.
#include "util/util.hpp"
#include "lib/linereader.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][68] = {
    "Usage: tee [OPTION]... [FILE]...\n",
    "Copy standard input to each FILE, and also to standard output.\n",
    "\n",
    "    -a    --append     append to the given FILEs, do not overwrite\n",
};

// GNU's long options, in GNU's order (an ambiguity report lists them so).
constexpr int opt_output_error = 1000;
constexpr e_longoption long_options[] = {
    {"--append", 'a'}, {"--ignore-interrupts", 'i'}, {"--output-error", opt_output_error}, {},
};
// --output-error's MODE: GNU's own default, warn-nopipe, is what -p does; the others are not built.
constexpr e_longoption output_error_modes[] = {{"warn-nopipe", 'p'}, {}};

// Larger than a pipe's capacity, so a full pipe is drained in one read.
constexpr size_t buffer_size = 128 * 1024;

struct output_file {
    const char *name;
    int fd; // -1 once the output failed: it was reported and is skipped from then on
};

int copy_input(char *buffer, output_file *outs, int count, bool quiet_pipes);

} // namespace

int qx_tee(int argc, char **argv)
{
    bool append = false, no_interrupt = false, quiet_pipes = false;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    e_setlongoption(&st, long_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        if (c == opt_output_error)
            c = e_opt_getchoice(&st, output_error_modes, 'p');
        switch (c) {
        case E_OPT_HELP: return qx_print_lines(usage_lines);
        case 'a': append = true; break;
        case 'i': no_interrupt = true; break;
        case 'p': quiet_pipes = true; break;
        default: return qx_unknown_switch("tee", c, qx_switch_msg::named, &st);
        }
    }
    if (no_interrupt)
        signal(SIGINT, SIG_IGN);
    // -p: an output whose reader has gone is dropped without a word; the others go on.
    if (quiet_pipes)
        signal(SIGPIPE, SIG_IGN);

    char *buffer = qx_io_buffer(buffer_size);
    if (!buffer) {
        qx_warn("tee", errno, "could not allocate line buffer");
        return 1;
    }
    output_file *outs = static_cast<output_file *>(calloc(argc + 1, sizeof(output_file)));
    if (!outs) {
        qx_warn("tee", errno, "could not allocate fd buffer");
        free(buffer);
        return 1;
    }

    int status = 0;
    // Created files get 0666 less the umask, like any other file a user makes.
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    for (int i = 0; i < argc; ++i) {
        outs[i].name = argv[i];
        outs[i].fd = open(argv[i], flags, 0666);
        if (outs[i].fd < 0) {
            qx_report_errno("tee", argv[i]);
            status = 1;
        }
    }
    outs[argc] = {"stdout", 1};

    if (copy_input(buffer, outs, argc + 1, quiet_pipes) != 0)
        status = 1;

    for (int i = 0; i < argc; ++i)
        if (outs[i].fd >= 0)
            close(outs[i].fd);
    free(outs);
    free(buffer);
    return status;
}

namespace {

// Copies standard input to every output still working; 1 after a read or write error
// (with `quiet_pipes`, a pipe without a reader is no error). Reading stops once no output
// is left to take the data.
int copy_input(char *buffer, output_file *outs, int count, bool quiet_pipes)
{
    int status = 0;
    int live = 0;
    for (int i = 0; i < count; ++i)
        live += outs[i].fd >= 0;
    while (live > 0) {
        long n = qx_read_some(0, buffer, buffer_size);
        if (n < 0) {
            qx_report_errno("tee", "read error");
            return 1;
        }
        if (n == 0)
            return status;
        for (int i = 0; i < count; ++i) {
            if (outs[i].fd < 0)
                continue;
            errno = 0;
            if (qx_full_write(outs[i].fd, buffer, n) != static_cast<size_t>(n)) {
                bool gone = quiet_pipes && errno == EPIPE;
                if (!gone)
                    qx_report("tee", outs[i].name, errno ? strerror(errno) : qx_strerror_EIO());
                if (outs[i].fd != 1)
                    close(outs[i].fd);
                outs[i].fd = -1;
                --live;
                if (!gone)
                    status = 1;
            }
        }
    }
    return status;
}

} // namespace
