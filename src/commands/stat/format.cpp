// stat's -c and --printf formats: printf-like directives for each field of a file's status.
#include "stat.hpp"

#include "util/linktext.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sysmacros.h>

namespace {

// Shared by two steps: print_format skips these characters after "%" to find where the modifiers
// end, and make_format drops those that the conversion does not allow. '0' is in the set, so in
// "%010s" the first 0 is read as a flag and the width starts at the 1.
constexpr const char *printf_flags = "'-+ #0";

// One directive: "%", its flags, width and precision as written, and room for a conversion.
struct directive {
    // print_format owns this block and reuses it for every directive, so the text is rewritten
    // each time and is not valid after the call that prints it.
    char *text;    // heap: "%" + modifiers, then the conversion appended by make_format
    size_t prefix; // length of "%" + modifiers
};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Keeps the flags the conversion allows and appends it: the printf format for one value.
void make_format(directive *d, const char *allowed, const char *conversion)
{
    // Compacts in place: `dst` never gets ahead of `src`, so nothing unread is overwritten. For
    // "%-010" printed as a string, where only '-' is allowed, the 0 is dropped, the width moves
    // down and the result is "%-10s". Dropping matters because printf leaves such pairs as '0'
    // with %s or '#' with %d undefined.
    char *dst = d->text + 1;
    const char *src = dst, *end = d->text + d->prefix;
    for (; src < end && strchr(printf_flags, *src); ++src)
        if (strchr(allowed, *src))
            *dst++ = *src;
    // Width and precision are copied as they stand. `prefix` keeps the old length even when flags
    // were dropped.
    while (src < end)
        *dst++ = *src++;
    // The block must have room for the conversion and its NUL; the longest in use is ".0f", four
    // bytes with the NUL. print_format allocates for that.
    strcpy(dst, conversion);
}

// Prints one value with the flags the conversion allows. The format is the user's, checked
// to be flags, width and precision, followed by the conversion.
template <typename T>
int out_value(directive *d, const char *allowed, const char *conversion, T value)
{
    // The type of `value` must be the one `conversion` names (intmax_t for "jd", uintmax_t for
    // "ju", "jo" and "jx", double for ".0f"). The compiler cannot check this because the format is
    // built at run time, so new callers should go through a typed wrapper like those below.
    make_format(d, allowed, conversion);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return printf(d->text, value);
#pragma GCC diagnostic pop
}

int out_string(directive *d, const char *value) { return out_value(d, "-", "s", value); }
int out_int(directive *d, intmax_t value) { return out_value(d, "'-+ 0", "jd", value); }
int out_uint(directive *d, uintmax_t value) { return out_value(d, "'-0", "ju", value); }
int out_octal(directive *d, uintmax_t value) { return out_value(d, "'-#0", "jo", value); }
int out_hex(directive *d, uintmax_t value) { return out_value(d, "'-#0", "jx", value); }
// A second whose fraction rounds towards the earlier second still shows its sign: "-0".
int out_minus_zero(directive *d) { return out_value(d, "'-+ 0", ".0f", -0.25); }

// Seconds since the epoch; a precision adds that many digits of the fraction (9 for a lone
// '.'), which are cut, never rounded, and a width counts the fraction and its point.
void out_epoch_seconds(directive *d, struct timespec ts)
{
    // Splits the directive in two: the whole seconds are printed by out_int with a reduced width,
    // then the point and the fraction by a separate printf. For "%10.3X" and 5.123456789 s, the
    // precision is 3 and the width 10, so 10 - 1 - 3 = 6 columns are left for the seconds: "%6jd"
    // gives "     5", then ".123" follows, ten columns in all.
    char *fmt = d->text;
    char *dot = static_cast<char *>(memchr(fmt, '.', d->prefix));
    size_t sec_prefix = d->prefix;
    int width = 0, precision = 0;
    bool frac_left = false;
    char saved[24];
    if (dot) {
        // The seconds are printed as an integer, so their modifiers stop before the point; left
        // in, the precision would set a minimum number of digits for them.
        sec_prefix = static_cast<size_t>(dot - fmt);
        // Reading dot[1] is fine for a lone '.' because print_format ends the modifiers with a
        // NUL.
        if (is_digit(dot[1])) {
            long p = strtol(dot + 1, nullptr, 10);
            precision = p <= INT_MAX ? static_cast<int>(p) : INT_MAX;
        } else {
            precision = 9;
        }
        // With precision 0 the width stays in the prefix and applies to the seconds directly.
        // dot[-1] exists because the text starts with '%'.
        if (precision && is_digit(dot[-1])) {
            char *p = dot;
            *dot = '\0';
            // Walks back to the first digit of the width; '%' is not a digit, so the walk ends
            // there at the latest. A '0' flag directly before the width is taken in too, which
            // does not change the number read.
            do
                --p;
            while (is_digit(p[-1]));
            long w = strtol(p, nullptr, 10);
            width = w <= INT_MAX ? static_cast<int>(w) : INT_MAX;
            if (width > 1) {
                // Steps over a leading '0' so that it stays in the prefix as the zero-padding
                // flag: "%010.3X" becomes "%06jd" for the seconds, not "%6jd".
                p += *p == '0';
                sec_prefix = static_cast<size_t>(p - fmt);
                int digits = width - 1 - precision; // what is left for the whole seconds
                if (width - 1 > 1 && digits > 1) {
                    char *out = fmt;
                    // Copies the modifiers before the width, leaving out '-'. Left-justified
                    // seconds would put their padding between the number and the point, so for '-'
                    // the seconds get no width and the blanks are added after the fraction
                    // instead.
                    for (const char *src = fmt; src < p; ++src) {
                        if (*src == '-')
                            frac_left = true;
                        else
                            *out++ = *src;
                    }
                    sec_prefix = static_cast<size_t>(out - fmt);
                    if (!frac_left) {
                        int n = snprintf(saved, sizeof saved, "%d", digits);
                        // The reduced width has no more digits than the one it replaces, so it
                        // fits in the space already there.
                        memcpy(out, saved, static_cast<size_t>(n));
                        sec_prefix += static_cast<size_t>(n);
                    }
                }
            }
        }
    }
    // The divisor cuts nanoseconds to the wanted digits: precision 3 gives 1000000, so 123456789
    // becomes 123. With precision 9 or more it stays 1; with 0 it is 1000000000 and the fraction
    // becomes 0.
    int divisor = 1;
    for (int i = precision; i < 9; ++i)
        divisor *= 10;
    long frac = ts.tv_nsec / divisor;
    bool minus_zero = false;
    // A timespec before the epoch counts its nanoseconds forward from the earlier second: -1.25 is
    // tv_sec -2 and tv_nsec 750000000. To print it with a sign, the fraction is turned round: with
    // two digits, 100 - 75 = 25, and the seconds move up to -1, giving "-1.25". With no precision
    // the fraction comes out 0 and the seconds stay -2.
    if (ts.tv_sec < 0 && ts.tv_nsec != 0) {
        long modulus = 1000000000L / divisor;
        frac = modulus - frac - (ts.tv_nsec % divisor != 0);
        ts.tv_sec += frac != 0;
        // For -0.25 the seconds have moved from -1 up to 0, and an integer zero would lose the
        // sign; out_minus_zero prints "-0" instead.
        minus_zero = ts.tv_sec == 0;
    }
    directive sec = {fmt, sec_prefix};
    int int_len = minus_zero ? out_minus_zero(&sec) : out_int(&sec, ts.tv_sec);
    if (!precision)
        return;
    // A timespec holds nine digits of fraction. More are filled with zeros by printing 0 with the
    // remaining precision: with precision 12, nine real digits and then "000".
    int prec = precision < 9 ? precision : 9;
    int trailing_prec = precision - prec;
    int ilen = int_len < 0 ? 0 : int_len;
    // Blanks owed after the fraction when '-' was given: "%-10.3X" of 5.123 s prints "5" and
    // ".123", and 10 - 1 - 1 - 3 = 5 blanks follow. With width and precision both 0, printing the
    // value 0 produces no characters.
    int trailing_width = ilen < width && 1 < width - ilen ? width - ilen - 1 - prec : 0;
    printf(".%.*ld%-*.*d", prec, frac, trailing_width, trailing_prec, 0);
}

// "YYYY-MM-DD hh:mm:ss.nnnnnnnnn +zzzz" in local time, or in UTC with -U.
void human_time(char *buf, size_t len, struct timespec ts, bool utc)
{
    struct tm tm;
    time_t sec = ts.tv_sec;
    // Conversion fails when the year does not fit in struct tm; the plain number of seconds is
    // shown then, so `buf` is filled either way.
    if (!(utc ? gmtime_r(&sec, &tm) : localtime_r(&sec, &tm))) {
        snprintf(buf, len, "%lld", static_cast<long long>(sec));
        return;
    }
    char date[64], zone[16];
    strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    strftime(zone, sizeof zone, "%z", &tm);
    // The nanoseconds are padded to nine digits: 5000000 must read ".005000000", not ".5000000".
    snprintf(buf, len, "%s.%09ld %s", date, ts.tv_nsec, zone);
}

const char *file_type_name(const struct stat &st)
{
    switch (st.st_mode & S_IFMT) {
    case S_IFREG: return st.st_size == 0 ? "regular empty file" : "regular file";
    case S_IFDIR: return "directory";
    case S_IFLNK: return "symbolic link";
    case S_IFIFO: return "fifo";
    case S_IFSOCK: return "socket";
    case S_IFCHR: return "character special file";
    case S_IFBLK: return "block special file";
    default: return "weird file";
    }
}

// Quoted only when no flag, width or precision is given (those print the name as it is).
int out_quoted(directive *d, const char *name)
{
    // The prefix counts the '%', so 1 means a bare directive. Any modifier, even a lone flag,
    // turns quoting off.
    if (d->prefix > 1) {
        out_string(d, name);
        return 0;
    }
    char *quoted = stat_shell_quoted(name);
    if (!quoted) {
        qx_warn("stat", 0, "%s: out of memory", name);
        return 1;
    }
    out_string(d, quoted);
    free(quoted);
    return 0;
}

// %N: the quoted name, and for a link " -> " and its quoted text.
int out_name_and_target(directive *d, const char *name, const char *path, const struct stat &st)
{
    size_t prefix = d->prefix;
    // The name is already on standard output if reading the link fails below; the failure then
    // shows in the message and the status, not by withdrawing the text.
    if (out_quoted(d, name) != 0)
        return 1;
    if (!S_ISLNK(st.st_mode))
        return 0;
    // The link is read through `path`, while `name` is the text shown to the user and used in
    // messages. The returned block is freed here once printed.
    char *text = qx_read_link(AT_FDCWD, path, static_cast<size_t>(st.st_size));
    if (!text) {
        qx_warn("stat", 0, errno == ENOMEM ? "%s: out of memory" : "%s: cannot read link content", name);
        return 1;
    }
    fputs(" -> ", stdout);
    d->prefix = prefix;
    int r = out_quoted(d, text);
    free(text);
    return r;
}

// What a file's directives print from.
struct file_ctx {
    const char *name, *path;
    const status_info *info;
};

// Reached through directive_printer, so `ctx` must point to a file_ctx. The result is a status to
// be OR-ed by print_format: %N can return 1, while the other conversions return 0. The timestamps
// %w, %x, %y and %z leave the switch with `when` set and share the human_time call at the end.
int print_directive(stat_settings *s, directive *d, char conversion, const void *ctx)
{
    const char *name = static_cast<const file_ctx *>(ctx)->name;
    const char *path = static_cast<const file_ctx *>(ctx)->path;
    const status_info *info = static_cast<const file_ctx *>(ctx)->info;
    const struct stat &st = info->st;
    char buf[96];
    struct timespec birth = info->birth;
    const struct timespec *when = nullptr;
    switch (conversion) {
    case 'n': out_string(d, name); return 0;
    case 'N': return out_name_and_target(d, name, path, st);
    case 's': out_int(d, st.st_size); return 0;
    case 'b': out_uint(d, static_cast<uintmax_t>(st.st_blocks)); return 0;
    case 'B': out_uint(d, 512); return 0;
    case 'o': out_uint(d, static_cast<uintmax_t>(st.st_blksize)); return 0;
    // The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, without the
    // file type; %f below shows the whole mode in hex. With '#', 0644 is printed as "0644" rather
    // than "644".
    case 'a': out_octal(d, st.st_mode & 07777); return 0;
    case 'A': qx_mode_text(st.st_mode, buf); out_string(d, buf); return 0;
    case 'f': out_hex(d, st.st_mode); return 0;
    case 'F': out_string(d, file_type_name(st)); return 0;
    case 'h': out_uint(d, st.st_nlink); return 0;
    case 'i': out_uint(d, st.st_ino); return 0;
    case 'd': out_uint(d, st.st_dev); return 0;
    case 'D': out_hex(d, st.st_dev); return 0;
    case 't': out_hex(d, major(st.st_rdev)); return 0;
    case 'T': out_hex(d, minor(st.st_rdev)); return 0;
    case 'u': out_uint(d, st.st_uid); return 0;
    case 'g': out_uint(d, st.st_gid); return 0;
    case 'U':
    case 'G': {
        bool user = conversion == 'U';
        const char *owner = user ? stat_owner_name(&s->user, st.st_uid, true) : stat_owner_name(&s->group, st.st_gid, false);
        // An id without a name is shown as "UNKNOWN" and does not count as a failure.
        out_string(d, owner ? owner : "UNKNOWN");
        return 0;
    }
    case 'w':
        // A birth time of all zeros stands for one that is not known, and %w prints "-". %W has no
        // such case and prints it as 0.
        if (birth.tv_sec == 0 && birth.tv_nsec == 0) {
            out_string(d, "-");
            return 0;
        }
        when = &birth;
        break;
    case 'x': when = &st.st_atim; break;
    case 'y': when = &st.st_mtim; break;
    case 'z': when = &st.st_ctim; break;
    case 'W': out_epoch_seconds(d, birth); return 0;
    case 'X': out_epoch_seconds(d, st.st_atim); return 0;
    case 'Y': out_epoch_seconds(d, st.st_mtim); return 0;
    case 'Z': out_epoch_seconds(d, st.st_ctim); return 0;
    // An unknown letter prints '?' without its modifiers and leaves the status at 0.
    default: fputc('?', stdout); return 0;
    }
    human_time(buf, sizeof buf, *when, s->utc);
    out_string(d, buf);
    return 0;
}

// The names GNU stat gives the file-system types it knows, by the kernel's magic number.
// Names are held in the rows: a table of pointers is relocated by every start of every command.
struct fs_type_name {
    // Rows are searched from the top and the first match wins, so a magic number must not be
    // repeated, though several numbers may share a name, as "isofs" and "ufs" do.
    uint32_t magic;
    // The longest name, "minix v2 (30 char.)", takes 19 bytes and its NUL the twentieth. A longer
    // one needs a larger array here and room in the caller's 48-byte buffer.
    char name[20];
};

constexpr fs_type_name fs_type_names[] = {
    {0x5A3C69F0, "aafs"},         {0xADFF, "affs"},              {0x5346414F, "afs"},
    {0x09041934, "anon-inode FS"}, {0x61756673, "aufs"},          {0x0187, "autofs"},
    {0x13661366, "balloon-kvm-fs"}, {0x62646576, "bdevfs"},       {0x42465331, "befs"},
    {0x1BADFACE, "bfs"},          {0x42494E4D, "binfmt_misc"},   {0xCAFE4A11, "bpf_fs"},
    {0x9123683E, "btrfs"},        {0x73727279, "btrfs_test"},    {0x00C36400, "ceph"},
    {0x0027E0EB, "cgroupfs"},     {0x63677270, "cgroup2fs"},     {0xFF534D42, "cifs"},
    {0x73757245, "coda"},         {0x012FF7B7, "coh"},           {0x62656570, "configfs"},
    {0x28CD3D45, "cramfs"},       {0x453DCD28, "cramfs-wend"},   {0x64646178, "daxfs"},
    {0x64626720, "debugfs"},      {0x1373, "devfs"},             {0x454D444D, "devmem"},
    {0x1CD1, "devpts"},           {0x444D4142, "dma-buf-fs"},    {0xF15F, "ecryptfs"},
    {0xDE5E81E4, "efivarfs"},     {0x00414A53, "efs"},           {0xE0F5E1E2, "erofs"},
    {0x2011BAB0, "exfat"},        {0x45584653, "exfs"},          {0x5DF5, "exofs"},
    {0x137D, "ext"},              {0xEF53, "ext2/ext3"},         {0xEF51, "ext2"},
    {0xF2F52010, "f2fs"},         {0x4006, "fat"},               {0x19830326, "fhgfs"},
    {0x65735546, "fuseblk"},      {0x65735543, "fusectl"},       {0x0BAD1DEA, "futexfs"},
    {0x01161970, "gfs/gfs2"},     {0x47504653, "gpfs"},          {0x4244, "hfs"},
    {0x482B, "hfs+"},             {0x4858, "hfsx"},              {0x00C0FFEE, "hostfs"},
    {0xF995E849, "hpfs"},         {0x958458F6, "hugetlbfs"},     {0x11307854, "inodefs"},
    {0x013111A8, "ibrix"},        {0x2BAD1DEA, "inotifyfs"},     {0x9660, "isofs"},
    {0x4004, "isofs"},            {0x4000, "isofs"},             {0x07C0, "jffs"},
    {0x72B6, "jffs2"},            {0x3153464A, "jfs"},           {0x6B414653, "k-afs"},
    {0xC97E8168, "logfs"},        {0x0BD00BD0, "lustre"},        {0x5346314D, "m1fs"},
    {0x137F, "minix"},            {0x138F, "minix (30 char.)"},  {0x2468, "minix v2"},
    {0x2478, "minix v2 (30 char.)"}, {0x4D5A, "minix3"},         {0x19800202, "mqueue"},
    {0x4D44, "msdos"},            {0x564C, "novell"},            {0x6969, "nfs"},
    {0x6E667364, "nfsd"},         {0x3434, "nilfs"},             {0x6E736673, "nsfs"},
    {0x5346544E, "ntfs"},         {0x9FA1, "openprom"},          {0x7461636F, "ocfs2"},
    {0x794C7630, "overlayfs"},    {0xAAD7AAEA, "panfs"},         {0x50495045, "pipefs"},
    {0xC7571590, "ppc-cmm-fs"},   {0x7C7C6673, "prl_fs"},        {0x9FA0, "proc"},
    {0x6165676C, "pstorefs"},     {0x002F, "qnx4"},              {0x68191122, "qnx6"},
    {0x858458F6, "ramfs"},        {0x07655821, "rdt"},           {0x52654973, "reiserfs"},
    {0x7275, "romfs"},            {0x67596969, "rpc_pipefs"},    {0x5DCA2DF5, "sdcardfs"},
    {0x5345434D, "secretmem"},    {0x73636673, "securityfs"},    {0xF97CFF8C, "selinux"},
    {0x43415D53, "smackfs"},      {0x517B, "smb"},               {0xFE534D42, "smb2"},
    {0xBEEFDEAD, "snfs"},         {0x534F434B, "sockfs"},        {0x73717368, "squashfs"},
    {0x62656572, "sysfs"},        {0x012FF7B6, "sysv2"},         {0x012FF7B5, "sysv4"},
    {0x01021994, "tmpfs"},        {0x74726163, "tracefs"},       {0x24051905, "ubifs"},
    {0x15013346, "udf"},          {0x00011954, "ufs"},           {0x54190100, "ufs"},
    {0x9FA2, "usbdevfs"},         {0x01021997, "v9fs"},          {0xBACBACBC, "vmhgfs"},
    {0xA501FCF5, "vxfs"},         {0x565A4653, "vzfs"},          {0x53464846, "wslfs"},
    {0xABBA1974, "xenfs"},        {0x012FF7B4, "xenix"},         {0x58465342, "xfs"},
    {0x012FD16D, "xia"},          {0x0033, "z3fold"},            {0x2FC12FC1, "zfs"},
    {0x5A4F4653, "zonefs"},       {0x58295829, "zsmallocfs"},
};

// %T: the type's name, or "UNKNOWN (0xMAGIC)" as GNU stat shows a type it does not know.
void fs_type_text(uint64_t magic, char *buf, size_t len)
{
    for (const fs_type_name &row : fs_type_names) {
        // The comparison is made in 64 bits, so a magic number that arrives sign-extended, such as
        // 0xFFFFFFFF9123683E, does not match the row 0x9123683E and is shown as unknown.
        if (row.magic == magic) {
            snprintf(buf, len, "%s", row.name);
            return;
        }
    }
    snprintf(buf, len, "UNKNOWN (0x%llx)", static_cast<unsigned long long>(magic));
}

struct fs_ctx {
    const char *name;
    const fs_status *fs;
};

// The counterpart of print_directive for file systems: `ctx` must point to an fs_ctx. The same
// letters mean other things here: %i is the file-system id in hex and %d the `ffree` count. Every
// case returns 0.
int print_fs_directive(stat_settings *, directive *d, char conversion, const void *ctx)
{
    const char *name = static_cast<const fs_ctx *>(ctx)->name;
    const fs_status &fs = *static_cast<const fs_ctx *>(ctx)->fs;
    char buf[48];
    switch (conversion) {
    case 'n': out_string(d, name); return 0;
    case 'i': out_hex(d, fs.fsid); return 0;
    case 'l': out_int(d, static_cast<intmax_t>(fs.namelen)); return 0;
    case 't': out_hex(d, fs.type); return 0;
    case 'T': fs_type_text(fs.type, buf, sizeof buf); out_string(d, buf); return 0;
    case 's': out_int(d, static_cast<intmax_t>(fs.bsize)); return 0;
    case 'S': out_int(d, static_cast<intmax_t>(fs.frsize)); return 0;
    case 'b': out_int(d, static_cast<intmax_t>(fs.blocks)); return 0;
    case 'f': out_int(d, static_cast<intmax_t>(fs.bfree)); return 0;
    case 'a': out_int(d, static_cast<intmax_t>(fs.bavail)); return 0;
    case 'c': out_int(d, static_cast<intmax_t>(fs.files)); return 0;
    case 'd': out_int(d, static_cast<intmax_t>(fs.ffree)); return 0;
    default: fputc('?', stdout); return 0;
    }
}

// \ooo (one to three octal digits), \xHH (one or two), the C letters, \" and \\; any other
// is that character after a warning.
const char *print_escape(const char *p)
{
    auto odigit = [](char c) { return c >= '0' && c <= '7'; };
    auto hexval = [](char c) {
        return is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    };
    // `p` is just after the backslash, and the result is where scanning goes on. At most three
    // digits are taken, so "\1012" prints 'A' (octal 101 is 65) and then '2'. fputc keeps the low
    // eight bits, so "\777" gives byte 255; "\0" writes a real NUL byte.
    if (odigit(*p)) {
        int v = 0;
        for (int n = 0; n < 3 && odigit(*p); ++n)
            v = v * 8 + (*p++ - '0');
        fputc(v, stdout);
        return p;
    }
    // Without a hex digit after it, the 'x' falls through to the unrecognized escapes below and is
    // printed as itself.
    if (*p == 'x' && hexval(p[1]) >= 0) {
        int v = hexval(p[1]);
        p += 2;
        if (hexval(*p) >= 0)
            v = v * 16 + hexval(*p++);
        fputc(v, stdout);
        return p;
    }
    // Must come before the strchr below, which would find the string's own NUL and let the return
    // step past the end. `p` is returned unmoved so that print_format's loop sees the end.
    if (!*p) {
        qx_warn("stat", 0, "warning: backslash at end of format");
        fputc('\\', stdout);
        return p;
    }
    // The two strings are matched by position: a letter added to one needs its byte at the same
    // index in the other.
    const char *from = "abefnrtv\"\\";
    const char *to = "\a\b\x1b\f\n\r\t\v\"\\";
    const char *hit = strchr(from, *p);
    if (hit)
        fputc(to[hit - from], stdout);
    else {
        qx_warn("stat", 0, "warning: unrecognized escape '\\%c'", *p);
        fputc(*p, stdout);
    }
    return p + 1;
}

} // namespace

namespace {

using directive_printer = int (*)(stat_settings *s, directive *d, char conversion, const void *ctx);

// The format's text with each directive printed by `print`: with backslash escapes and no
// newline of its own (`escapes`), or as written and a newline after it.
int print_format(stat_settings *s, const char *format, bool escapes, const char *name, directive_printer print,
                 const void *ctx)
{
    // Statuses of single directives are OR-ed together, so one failure does not stop the rest of
    // the format. An invalid directive does stop it, with 2, leaving what was already printed and
    // adding no newline.
    int status = 0;
    const char *p = format;
    // Room for "%", the modifiers as written and the longest conversion appended.
    directive d = {static_cast<char *>(malloc(strlen(p) + 8)), 0};
    if (!d.text) {
        qx_warn("stat", 0, "%s: out of memory", name);
        return 1;
    }
    while (*p) {
        if (*p == '\\' && escapes) {
            p = print_escape(p + 1);
            continue;
        }
        if (*p != '%') {
            fputc(*p++, stdout);
            continue;
        }
        const char *start = p++;
        p += strspn(p, printf_flags);
        p += strspn(p, "0123456789");
        if (*p == '.') {
            ++p;
            p += strspn(p, "0123456789");
        }
        // The characters between '%' and the conversion: 5 for "%-10.3X", so the prefix with its
        // '%' is 6.
        size_t modifiers = static_cast<size_t>(p - start) - 1;
        // "%%" and a '%' at the very end both print one '%', but with modifiers they are refused:
        // "%5%" is reported with all three characters, and a trailing "%5" with two. At the end
        // `p` stays on the NUL so that the loop stops.
        if (*p == '%' || !*p) {
            if (modifiers) {
                int shown = static_cast<int>(p - start) + (*p ? 1 : 0);
                qx_warn("stat", 0, "'%.*s': invalid directive", shown, start);
                free(d.text);
                return 2;
            }
            fputc('%', stdout);
            if (*p)
                ++p;
            continue;
        }
        // Copied afresh for every directive because printing rewrites the text. The NUL is needed
        // too: out_epoch_seconds looks at the character after a '.' to see whether digits follow.
        memcpy(d.text, start, modifiers + 1);
        d.text[modifiers + 1] = '\0';
        d.prefix = modifiers + 1;
        status |= print(s, &d, *p++, ctx);
    }
    free(d.text);
    if (!escapes)
        fputc('\n', stdout);
    return status;
}

} // namespace

// Returns 0, 1 when memory ran out or a directive failed, or 2 for an invalid directive; 3 cannot
// arise, since an invalid directive returns at once. `ctx` can live on the stack because it is
// used during the call alone.
int stat_print_format(stat_settings *s, const char *name, const char *path, const status_info *info)
{
    file_ctx ctx = {name, path, info};
    return print_format(s, s->format, s->escapes, name, print_directive, &ctx);
}

// Takes the format and its escape mode as arguments, where stat_print_format reads both from the
// settings; the scanning and the statuses are the same.
int stat_print_fs_format(stat_settings *s, const char *format, bool escapes, const char *name, const fs_status *fs)
{
    fs_ctx ctx = {name, fs};
    return print_format(s, format, escapes, name, print_fs_directive, &ctx);
}
