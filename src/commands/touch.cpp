// touch: set the access and modification times of files, creating missing ones.
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][81] = {
    "Usage: touch [OPTION]... FILE...\n",
    "Change file timestamp.\n",
    "\n",
    "    -c    do not create any files\n",
    "    -t    use [YYYY]MMDDhhmm[.ss] instead of current time\n",
    "    -Y    use this YEAR (can be more/less than 4 digits, affected only with -t)\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr int opt_time = 1000;
constexpr e_longoption long_options[] = {
    {"--time", opt_time},
    {"--no-create", 'c'},
    {"--date", 'd'},
    {"--reference", 'r'},
    {"--no-dereference", 'h'},
    {},
};
// --time=WORD: the time that -a or -m names.
constexpr e_longoption time_words[] = {{"access", 'a'}, {"atime", 'a'}, {"use", 'a'}, {"modify", 'm'}, {"mtime", 'm'}, {}};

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

// Which of the two times a run changes (-a, -m; both when neither is given).
constexpr unsigned change_access = 1, change_modify = 2;

bool set_year(const char *text, struct tm *tm);
bool parse_date(const char *text, struct timespec *out);
bool set_stamp(const char *stamp, struct tm *tm);
bool posix_stamp(const char *stamp, time_t *when);
int times_from_sources(const char *ref, const char *date, bool link_itself, struct timespec pair[2]);
int stamp_one(const char *path, const struct timespec *times, bool no_create, bool *last_new);
int stamp_link_itself(const char *path, const struct timespec *times, bool no_create);

} // namespace

int qx_touch(int argc, char **argv)
{
    time_t now = time(nullptr);
    struct tm tm {};
    gmtime_wrap(&now, &tm);
    bool stamped = false, no_create = false, link_itself = false;
    time_t posix_when = 0; // -t in POSIX mode
    const char *ref = nullptr, *date = nullptr; // -r, -d: the last of each counts
    unsigned change = 0;
    e_option_state opts;
    e_initoption(&opts, &argc, &argv, 1);
    e_setlongoption(&opts, long_options);
    for (int c; (c = e_getoption(&opts)) != E_OPT_END;) {
        if (c == opt_time)
            c = e_opt_getchoice(&opts, time_words, 0);
        switch (c) {
        case 'c':
            no_create = true;
            break;
        case 'h':
            link_itself = true;
            break;
        case 'a':
            change |= change_access;
            break;
        case 'm':
            change |= change_modify;
            break;
        case 'd':
        case 'r':
            if (!(*(c == 'd' ? &date : &ref) = e_opt_getstr(&opts))) {
                qx_warn("touch", 0, "missing -%c operand", c);
                return 1;
            }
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
            if (qx_posix_mode ? !posix_stamp(stamp, &posix_when) : !set_stamp(stamp, &tm)) {
                qx_warn("touch", 0, "bad time stamp format");
                return 1;
            }
            stamped = true;
            break;
        }
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        default:
            return qx_unknown_switch("touch", c, qx_switch_msg::named, &opts);
        }
    }
    if (stamped && (ref || date)) {
        qx_warn("touch", 0, "cannot specify times from more than one source");
        return 1;
    }
    struct timespec pair[2];
    const struct timespec *times = nullptr;
    if (ref || date) {
        if (times_from_sources(ref, date, link_itself, pair) != 0)
            return 1;
        times = pair;
    }
    if (argc == 0) {
        qx_warn("touch", 0, "missing file operand");
        return 1;
    }
    if (stamped) {
        errno = 0;
        time_t when = qx_posix_mode ? posix_when : timegm(&tm);
        if (!qx_posix_mode && when == static_cast<time_t>(-1) && errno == EOVERFLOW) {
            qx_warn("touch", 0, "bad time stamp format");
            return 1;
        }
        pair[0] = pair[1] = {when, 0};
        times = pair;
    }
    // -a or -m alone leaves the other time as it is.
    if (change && change != (change_access | change_modify)) {
        if (!times) {
            pair[0] = pair[1] = {0, UTIME_NOW};
            times = pair;
        }
        pair[change == change_access ? 1 : 0] = {0, UTIME_OMIT};
    }
    int status = 0;
    bool last_new = false;
    for (int i = 0; i < argc; ++i)
        status |= link_itself ? stamp_link_itself(argv[i], times, no_create)
                              : stamp_one(argv[i], times, no_create, &last_new);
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

// A run of 1 to `max` decimal digits as a number; false when there is none.
bool take_number(const char *&p, int max, int *out)
{
    int n = 0, v = 0;
    for (; n < max && *p >= '0' && *p <= '9'; ++n)
        v = v * 10 + (*p++ - '0');
    *out = v;
    return n > 0;
}

// Up to nine digits after a '.' or ',' as nanoseconds; further digits are dropped.
long take_fraction(const char *&p)
{
    long ns = 0;
    int n = 0;
    if (*p != '.' && *p != ',')
        return 0;
    for (++p; *p >= '0' && *p <= '9'; ++p, ++n)
        if (n < 9)
            ns = ns * 10 + (*p - '0');
    for (; n < 9; ++n)
        ns *= 10;
    return ns;
}

void skip_blanks(const char *&p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
}

// "@[-]SECONDS[.FRACTION]".
bool parse_epoch(const char *p, struct timespec *out)
{
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    errno = 0;
    char *end;
    long long sec = strtoll(p, &end, 10);
    p = end;
    long ns = take_fraction(p);
    skip_blanks(p);
    if (errno == ERANGE || *p)
        return false;
    if (negative) {
        sec = -sec - (ns != 0);
        ns = ns ? 1000000000L - ns : 0;
    }
    *out = {static_cast<time_t>(sec), ns};
    return true;
}

// Seconds east of UTC from "Z", "UTC", "GMT", "+HH", "+HHMM" or "+HH:MM"; false for anything
// else. An empty zone is local time (*local set).
bool parse_zone(const char *p, long *offset, bool *local)
{
    skip_blanks(p);
    *offset = 0;
    *local = !*p;
    if (!*p)
        return true;
    if ((*p == 'Z' || *p == 'z') && !p[1])
        return true;
    if (!strcasecmp(p, "UTC") || !strcasecmp(p, "GMT"))
        return true;
    if (*p != '+' && *p != '-')
        return false;
    int sign = *p++ == '-' ? -1 : 1, digits = 0, minutes = 0;
    const char *start = p;
    if (!take_number(p, 4, &digits))
        return false;
    // "+H" and "+HH" are hours, "+HMM" and "+HHMM" hours and minutes.
    int hours = p - start <= 2 ? digits : digits / 100;
    minutes = p - start <= 2 ? 0 : digits % 100;
    if (p - start <= 2 && *p == ':') {
        ++p;
        if (!take_number(p, 2, &minutes))
            return false;
    }
    skip_blanks(p);
    if (*p || hours > 24)
        return false;
    *offset = sign * (hours * 3600L + minutes * 60L);
    return true;
}

// The ISO 8601 forms "YYYY-MM-DD[(T| )hh:mm[:ss[.frac]]][zone]" (also "YYYYMMDD"), local time
// unless a zone is given, and "@SECONDS". Fields out of their ranges are refused.
bool parse_date(const char *text, struct timespec *out)
{
    const char *p = text;
    skip_blanks(p);
    if (*p == '@')
        return parse_epoch(p + 1, out);
    struct tm tm {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const char *start = p;
    if (!take_number(p, 9, &year))
        return false;
    if (*p == '-') {
        ++p;
        if (!take_number(p, 2, &month) || *p++ != '-' || !take_number(p, 2, &day))
            return false;
    } else if (p - start == 8) {
        day = year % 100;
        month = year / 100 % 100;
        year /= 10000;
    } else {
        return false;
    }
    long ns = 0;
    if (*p == 'T' || *p == 't' || *p == ' ') {
        const char *time_start = ++p;
        skip_blanks(p);
        if (*p >= '0' && *p <= '9') {
            if (!take_number(p, 2, &hour) || *p++ != ':' || !take_number(p, 2, &minute))
                return false;
            if (*p == ':') {
                ++p;
                if (!take_number(p, 2, &second))
                    return false;
                ns = take_fraction(p);
            }
        } else {
            p = time_start; // a date alone, perhaps with blanks after it
        }
    }
    static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > month_days[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    long offset = 0;
    bool local = false;
    if (!parse_zone(p, &offset, &local))
        return false;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    errno = 0;
    time_t when = local ? mktime(&tm) : timegm(&tm);
    if (when == static_cast<time_t>(-1) && errno == EOVERFLOW)
        return false;
    // A local time that the clock skips (the hour lost to summer time) comes back moved.
    if (local && (tm.tm_year != year - 1900 || tm.tm_mon != month - 1 || tm.tm_mday != day || tm.tm_hour != hour ||
                  tm.tm_min != minute || tm.tm_sec != second))
        return false;
    *out = {when - (local ? 0 : offset), ns};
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

// POSIX mode: [[CC]YY]MMDDhhmm[.SS] in local time, seconds 0 when not given; YY alone is
// 1969-1999 from 69, 2000-2068 below. A field out of range (month 13, 31 April) is refused,
// though second 60 is taken as the next minute.
bool posix_stamp(const char *stamp, time_t *when)
{
    size_t len = strlen(stamp);
    const char *dot = strchr(stamp, '.');
    int seconds = 0;
    if (dot) {
        if (strlen(dot + 1) != 2 || !all_digits(dot + 1, 2))
            return false;
        seconds = two_digits(dot + 1);
        len = static_cast<size_t>(dot - stamp);
    }
    if ((len != 8 && len != 10 && len != 12) || !all_digits(stamp, len))
        return false;
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    const char *p = stamp;
    if (len == 12) {
        tm.tm_year = two_digits(p) * 100 + two_digits(p + 2) - 1900;
        p += 4;
    } else if (len == 10) {
        int yy = two_digits(p);
        tm.tm_year = yy < 69 ? yy + 100 : yy;
        p += 2;
    }
    tm.tm_mon = two_digits(p) - 1;
    tm.tm_mday = two_digits(p + 2);
    tm.tm_hour = two_digits(p + 4);
    tm.tm_min = two_digits(p + 6);
    bool leap = seconds == 60;
    tm.tm_sec = leap ? 59 : seconds;
    tm.tm_isdst = -1;
    struct tm want = tm;
    errno = 0;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1) && errno)
        return false;
    if (tm.tm_year != want.tm_year || tm.tm_mon != want.tm_mon || tm.tm_mday != want.tm_mday ||
        tm.tm_hour != want.tm_hour || tm.tm_min != want.tm_min || tm.tm_sec != want.tm_sec)
        return false;
    *when = t + (leap ? 1 : 0);
    return true;
}

// -r REF's times (with -h those of a link REF itself), or -d DATE for both (a date given
// beside a reference replaces it).
int times_from_sources(const char *ref, const char *date, bool link_itself, struct timespec pair[2])
{
    if (ref) {
        struct stat st;
        if ((link_itself ? lstat(ref, &st) : stat(ref, &st)) != 0) {
            qx_warn("touch", errno, "failed to get attributes of '%s'", ref);
            return 1;
        }
        pair[0] = st.st_atim;
        pair[1] = st.st_mtim;
    }
    if (date) {
        if (!parse_date(date, &pair[0])) {
            qx_warn("touch", 0, "invalid date format '%s'", date);
            return 1;
        }
        pair[1] = pair[0];
    }
    return 0;
}

int stamp_one(const char *path, const struct timespec *times, bool no_create, bool *last_new)
{
    // Operands mostly come alike, all there or all new: the last one's kind picks the first
    // call, so either kind costs one call (a new file with a given time two). Creating is
    // exclusive, so an existing file is never truncated.
    int stamp_err = 0;
    bool stamped = no_create || !*last_new;
    if (stamped) {
        if (utimensat(AT_FDCWD, path, times, 0) == 0) {
            *last_new = false;
            return 0;
        }
        stamp_err = errno;
        if (no_create && stamp_err == ENOENT)
            return 0; // nothing there, not even a link: skipped
    }
    if (!no_create && (!stamped || stamp_err == ENOENT)) {
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd >= 0) {
            *last_new = true;
            int status = 0;
            if (times && futimens(fd, times) != 0) {
                qx_warn("touch", errno, "'%s': failed to change timestamp", path);
                status = 1;
            }
            close(fd);
            return status;
        }
        if (!stamped && errno == EEXIST) {
            *last_new = false;
            if (utimensat(AT_FDCWD, path, times, 0) == 0)
                return 0;
            stamp_err = errno;
            stamped = true;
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
        if (futimens(fd, times) != 0) {
            qx_warn("touch", errno, "'%s': failed to change timestamp", path);
            status = 1;
        }
        close(fd);
        return status;
    }
    if (!stamped && utimensat(AT_FDCWD, path, times, 0) == 0)
        return 0;
    qx_warn("touch", stamped ? stamp_err : errno, "'%s': failed to change timestamp", path);
    return 1;
}

// -h: the times of a symbolic link itself (of any other file as without -h); nothing is
// created, and a missing file is a failure unless -c is given.
int stamp_link_itself(const char *path, const struct timespec *times, bool no_create)
{
    if (utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    if (no_create && errno == ENOENT)
        return 0;
    qx_warn("touch", errno, "'%s': failed to change timestamp", path);
    return 1;
}

} // namespace
