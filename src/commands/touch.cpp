// touch: set the access and modification times of files, creating missing ones.
#include "lib/option.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr const char *usage_lines[] = {
    "Usage: touch [OPTION]... FILE...\n",
    "Change file timestamp.\n",
    "\n",
    "    -c    do not create any files\n",
    "    -t    use [YYYY]MMDDhhmm[.ss] instead of current time\n",
    "    -Y    use this YEAR (can be more/less than 4 digits, affected only with -t)\n",
};

bool all_digits(const char *text, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return len > 0;
}

int two_digits(const char *text)
{
    return (text[0] - '0') * 10 + (text[1] - '0');
}

bool set_year(const char *text, struct tm *tm);
bool set_stamp(const char *stamp, struct tm *tm);
int touch_one(const char *path, const struct timeval *times, bool no_create);

} // namespace

int qx_touch(int argc, char **argv)
{
    time_t now = time(nullptr);
    struct tm tm {};
    gmtime_wrap(&now, &tm);
    bool stamped = false, no_create = false;
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        switch (c) {
        case 'c':
            no_create = true;
            break;
        case 'Y':
            if (!set_year(e_opt_getstr(&opts), &tm)) {
                qx_warn("touch", 0, "bad time stamp format");
                return 1;
            }
            break;
        case 't': {
            const char *stamp = e_opt_getstr(&opts);
            if (!stamp) {
                qx_warn("touch", 0, "missing -%c operand", 't');
                return 1;
            }
            if (!set_stamp(stamp, &tm)) {
                qx_warn("touch", 0, "bad time stamp format");
                return 1;
            }
            stamped = true;
            break;
        }
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        default:
            return qx_unknown_switch("touch", c, qx_switch_msg::named);
        }
    }
    if (argc == 0) {
        qx_warn("touch", 0, "missing file operand");
        return 1;
    }
    struct timeval pair[2];
    const struct timeval *times = nullptr;
    if (stamped) {
        errno = 0;
        time_t when = timegm(&tm);
        if (when == static_cast<time_t>(-1) && errno == EOVERFLOW) {
            qx_warn("touch", 0, "bad time stamp format");
            return 1;
        }
        pair[0] = pair[1] = {when, 0};
        times = pair;
    }
    int status = 0;
    for (int i = 0; i < argc; ++i)
        status |= touch_one(argv[i], times, no_create);
    return status;
}

namespace {

// Decimal digits only; a year that the broken-down time cannot hold is no year either.
bool set_year(const char *text, struct tm *tm)
{
    if (!text || !all_digits(text, strlen(text)))
        return false;
    errno = 0;
    long long year = strtoll(text, nullptr, 10);
    if (errno == ERANGE || year - 1900 > INT_MAX)
        return false;
    tm->tm_year = static_cast<int>(year - 1900);
    return true;
}

// [YYYY]MMDDhhmm[.ss]. Ranges are left to timegm, which carries month 13 into the next year.
bool set_stamp(const char *stamp, struct tm *tm)
{
    size_t len = strlen(stamp);
    const char *dot = strchr(stamp, '.');
    int seconds = -1;
    if (dot) {
        if (strlen(dot + 1) != 2 || !all_digits(dot + 1, 2))
            return false;
        seconds = two_digits(dot + 1);
        len = static_cast<size_t>(dot - stamp);
    }
    if ((len != 8 && len != 12) || !all_digits(stamp, len))
        return false;
    const char *p = stamp;
    if (len == 12) {
        tm->tm_year = two_digits(p) * 100 + two_digits(p + 2) - 1900;
        p += 4;
    }
    tm->tm_mon = two_digits(p) - 1;
    tm->tm_mday = two_digits(p + 2);
    tm->tm_hour = two_digits(p + 4);
    tm->tm_min = two_digits(p + 6);
    if (seconds >= 0)
        tm->tm_sec = seconds;
    return true;
}

int touch_one(const char *path, const struct timeval *times, bool no_create)
{
    // Most operands of a fresh run are new: try to create first, so a new file costs one
    // open and an existing one is never truncated.
    if (!no_create) {
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd >= 0) {
            int status = 0;
            if (times && futimes(fd, times) != 0) {
                qx_warn("touch", errno, "'%s': failed to change timestamp", path);
                status = 1;
            }
            close(fd);
            return status;
        }
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        if (no_create)
            return 0;
        int fd = creat(path, 0644);
        if (fd < 0) {
            qx_warn("touch", errno, "'%s': failed to create", path);
            return 1;
        }
        int status = 0;
        if (futimes(fd, times) != 0) {
            qx_warn("touch", errno, "'%s': failed to change timestamp", path);
            status = 1;
        }
        close(fd);
        return status;
    }
    if (utimes(path, times) != 0) {
        qx_warn("touch", errno, "'%s': failed to change timestamp", path);
        return 1;
    }
    return 0;
}

} // namespace
