// cpio2: list a cpio archive, print one entity's data, or write it to a file.
#include "cpioread/cpioread.hpp"
#include "util/paths.hpp"
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char usage_lines[][63] = {
    "Usage: cpio2 list [OPTION]... IMAGE\n",
    "  or:  cpio2 cat [OPTION]... IMAGE ENTITYNAME\n",
    "  or:  cpio2 export [OPTION]... IMAGE ENTITYNAME [EXPORTNAME]\n",
    "Create and extract cpio archives.\n",
    "\n",
    "Commands:\n",
    "list     list the content of the archive\n",
    "cat      print the content of an entry in the archive\n",
    "export   export an entry from the archive to the filesystem\n",
    "\n",
    "    -l    use long listing format in \"list\" command\n",
    "    -v    verbose mode\n",
};

enum action_kind { ACTION_LIST, ACTION_CAT, ACTION_EXPORT };

// Each command with the number of operands it takes after its name.
struct subcommand {
    const char *name;
    action_kind action;
    int min_operands, max_operands;
};
constexpr subcommand subcommands[] = {
    {"list", ACTION_LIST, 1, 1},
    {"cat", ACTION_CAT, 2, 2},
    {"export", ACTION_EXPORT, 2, 3},
};

constexpr int LOAD_FAILED = 2;

// The archive in memory: a read-only mapping of a regular file, or, for what cannot be
// mapped (a pipe, a file of no stated size), a heap copy read to its end.
struct loaded_image {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    int fd = -1; // a mapped archive stays open: the kernel copies entity data from it
    ~loaded_image()
    {
        if (fd < 0) {
            free(bytes);
            return;
        }
        munmap(bytes, size);
        close(fd);
    }
};

bool _qx_cpio2_loadimage(const char *path, cpioread *h, loaded_image *img);
int run_subcommand(const subcommand *cmd, cpioread *h, const loaded_image *img, int argc, char **argv,
                   bool long_format);
int list_entities(cpioread *h, bool long_format);
int cat_entity(cpioread *h, const loaded_image *img, const char *image, const char *name);
int export_entity(cpioread *h, const loaded_image *img, const char *image, const char *name, const char *output);

} // namespace

int qx_cpio2(int argc, char **argv)
{
    bool long_format = false;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    // No long options of its own: --help and --version still go by a prefix.
    e_setlongoption(&st, e_standard_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case E_OPT_HELP:
            return qx_print_lines(usage_lines);
        case 'l':
            long_format = true;
            break;
        case 'v':
            break;
        default:
            return qx_unknown_switch("cpio2", c, qx_switch_msg::named, &st);
        }
    }
    if (argc == 0) {
        qx_warn("cpio2", 0, "no command specified");
        return 1;
    }
    const subcommand *cmd = nullptr;
    for (const subcommand &c : subcommands)
        if (strcmp(argv[0], c.name) == 0)
            cmd = &c;
    if (!cmd) {
        qx_warn("cpio2", 0, "%s: unknown command", argv[0]);
        return 1;
    }
    int operands = argc - 1;
    if (operands < cmd->min_operands) {
        qx_warn("cpio2", 0, "%s: missing operand", cmd->name);
        return 1;
    }
    if (operands > cmd->max_operands) {
        qx_warn("cpio2", 0, "%s: %s: extra operand", cmd->name, argv[1 + cmd->max_operands]);
        return 1;
    }
    cpioread h;
    loaded_image img;
    if (!_qx_cpio2_loadimage(argv[1], &h, &img))
        return LOAD_FAILED;
    return run_subcommand(cmd, &h, &img, argc, argv, long_format);
}

namespace {

// Reads `fd` to its end into one heap buffer, starting with room for `hint` bytes. The
// buffer (null for an empty input) and its length in *size, or false with errno.
bool read_whole(int fd, size_t hint, uint8_t **image, size_t *size)
{
    size_t cap = hint ? hint + 1 : 64 * 1024, len = 0;
    uint8_t *buf = static_cast<uint8_t *>(malloc(cap));
    if (!buf)
        return false;
    for (;;) {
        if (len == cap) {
            uint8_t *bigger = cap < SIZE_MAX / 2 ? static_cast<uint8_t *>(realloc(buf, cap * 2)) : nullptr;
            if (!bigger) {
                free(buf);
                errno = ENOMEM;
                return false;
            }
            buf = bigger;
            cap *= 2;
        }
        int eof = 0;
        size_t want = cap - len;
        size_t n = qx_full_read(fd, buf + len, want, &eof);
        len += n;
        if (n < want && !eof) {
            int e = errno;
            free(buf);
            errno = e;
            return false;
        }
        if (eof)
            break;
    }
    *image = buf;
    *size = len;
    return true;
}

// A regular file of some size is mapped: only the pages that the walk and the output touch
// are read, whatever the archive's size.
bool map_image(int fd, const struct stat &st, loaded_image *img)
{
    if (!S_ISREG(st.st_mode) || st.st_size <= 0 || static_cast<uintmax_t>(st.st_size) > SIZE_MAX)
        return false;
    void *p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return false;
    img->bytes = static_cast<uint8_t *>(p);
    img->size = static_cast<size_t>(st.st_size);
    img->fd = fd;
    return true;
}

// The archive in memory with the reader set up on it; false after a message. A pipe is read
// to its end like a file.
bool _qx_cpio2_loadimage(const char *path, cpioread *h, loaded_image *img)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qx_warn("cpio2", errno, "could not open '%s' for reading", path);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        qx_warn("cpio2", errno, "%s: failed to stat file", path);
        close(fd);
        return false;
    }
    if (!map_image(fd, st, img)) {
        size_t hint = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
        bool read_ok = read_whole(fd, hint, &img->bytes, &img->size);
        int err = errno;
        close(fd);
        if (!read_ok) {
            if (err == ENOMEM)
                qx_warn("cpio2", err, "%s: could not allocate memory", path);
            else
                qx_warn("cpio2", err, "%s: failed to read file", path);
            return false;
        }
    }
    if (!cpioread_init(h, img->bytes, img->size)) {
        qx_warn("cpio2", 0, "%s: failed to initialize cpio reader (maybe not a cpio?)", path);
        return false;
    }
    return true;
}

// Writes an entity's data to `out`: from a mapped archive the kernel copies it (no pass
// through this process's memory); what it will not take goes out from memory. False with
// errno after a failed write.
bool write_data(int out, const loaded_image *img, const cpio_entity *e)
{
    const uint8_t *p = e->data;
    size_t left = e->filesize;
    if (img->fd >= 0) {
        qx_widen_pipe(out, left);
        off_t at = static_cast<off_t>(p - img->bytes);
        while (left > 0) {
            ssize_t n = sendfile(out, img->fd, &at, left < (size_t(1) << 30) ? left : size_t(1) << 30);
            if (n > 0) {
                p += n;
                left -= static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // An output sendfile cannot write to (appending, some devices) takes plain writes.
            if (n < 0 && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EAGAIN)
                return false;
            break;
        }
    }
    errno = 0;
    if (qx_full_write(out, p, left) == left)
        return true;
    if (errno == 0)
        errno = EIO;
    return false;
}

// True when the whole entities are followed by a whole trailer: nothing was cut off or
// damaged after them.
bool archive_whole(const cpioread *h)
{
    const cpio_ops *ops = h->ops;
    uint64_t off = 0;
    for (uint64_t i = 0; i < h->entity_count; ++i)
        off += ops->get_entry_size(h->image + off); // each was found whole at initialisation
    const uint64_t header_len = static_cast<uint64_t>(
        reinterpret_cast<const uint8_t *>(ops->get_name(h->image)) - h->image);
    if (off > h->image_size || h->image_size - off < header_len + 10)
        return false;
    const uint8_t *hdr = h->image + off;
    return ops->is_valid_hdr(hdr) && ops->is_trailer(hdr);
}

// After what lies wholly inside has been shown: says so when that was not all.
int damaged(const cpioread *h, const char *image, int status)
{
    if (archive_whole(h))
        return status;
    qx_warn("cpio2", 0, "%s: archive is truncated or damaged", image);
    return 1;
}

int run_subcommand(const subcommand *cmd, cpioread *h, const loaded_image *img, int argc, char **argv,
                   bool long_format)
{
    switch (cmd->action) {
    case ACTION_LIST:
        return damaged(h, argv[1], list_entities(h, long_format));
    case ACTION_CAT:
        return cat_entity(h, img, argv[1], argv[2]);
    case ACTION_EXPORT:
        // Without EXPORTNAME the output is named like the entity.
        return export_entity(h, img, argv[1], argv[2], argv[argc - 1]);
    }
    return 1;
}

char typeletter(uint32_t mode)
{
    switch (mode & 0xf000) {
    case 0x8000:
        return '-';
    case 0xa000:
        return 'l';
    case 0x4000:
        return 'd';
    }
    return '?';
}

void print_long(const cpio_entity *e)
{
    constexpr unsigned bits[] = {0400, 0200, 0100, 040, 020, 010, 04, 02, 01};
    char perms[10];
    for (int i = 0; i < 9; ++i)
        perms[i] = (e->mode & bits[i]) ? "rwx"[i % 3] : '-';
    perms[9] = '\0';
    char when[64] = "";
    time_t t = e->mtime;
    struct tm tm;
    if (localtime_wrap(&t, &tm) != 0 || strftime(when, sizeof when, "%Y-%m-%d %T", &tm) == 0)
        when[0] = '\0';
    printf("%c%s %10u %s ", typeletter(e->mode), perms, static_cast<unsigned>(e->filesize), when);
}

// Names come from the archive: on a terminal, control and other unprintable bytes show as '?'.
void print_name(const cpio_entity *e, bool safe)
{
    size_t len = strnlen(e->name, e->namesize); // a name need not carry its zero
    if (!safe) {
        fwrite(e->name, 1, len, stdout);
    } else {
        for (size_t i = 0; i < len; ++i) {
            unsigned char c = static_cast<unsigned char>(e->name[i]);
            putchar(c >= 0x20 && c < 0x7f ? c : '?');
        }
    }
    putchar('\n');
}

int list_entities(cpioread *h, bool long_format)
{
    bool safe = isatty(STDOUT_FILENO);
    cpio_entity e;
    for (cpio_entity *p = cpioread_first(h, &e); p && !qx_stdout_failed(); p = cpioread_next(h, &e)) {
        if (long_format)
            print_long(p);
        print_name(p, safe);
    }
    return 0;
}

int not_found(const cpioread *h, const char *image, const char *name)
{
    qx_warn("cpio2", 0, "%s: %s: entity not found", image, name);
    return damaged(h, image, 1); // it may have been in the part that is missing
}

int cat_entity(cpioread *h, const loaded_image *img, const char *image, const char *name)
{
    cpio_entity e;
    if (!cpioread_find(h, &e, name))
        return not_found(h, image, name);
    if (write_data(STDOUT_FILENO, img, &e))
        return 0;
    qx_warn("cpio2", errno, "write error");
    return 1;
}

// Writes the data to a device or FIFO named as the output; nothing there is replaced.
int export_direct(const loaded_image *img, const cpio_entity *e, const char *image, const char *output)
{
    int fd = open(output, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        qx_warn("cpio2", errno, "%s: failed to create file '%s'", image, output);
        return 1;
    }
    int err = 0;
    if (!write_data(fd, img, e))
        err = errno;
    if (close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0)
        return 0;
    qx_warn("cpio2", err, "%s: failed to write file '%s'", image, output);
    return 1;
}

// A new file beside `target` with the entry's data and permission bits (set-ID and sticky
// bits dropped, the umask applied); its name, or null with errno.
char *export_temp(const loaded_image *img, const cpio_entity *e, const char *target, int *write_err)
{
    *write_err = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char *temp = qx_sibling_tempname(target);
        if (!temp) {
            errno = ENOMEM;
            return nullptr;
        }
        int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, e->mode & 0777);
        if (fd < 0) {
            int err = errno;
            free(temp);
            if (err == EEXIST)
                continue;
            errno = err;
            return nullptr;
        }
        if (!write_data(fd, img, e))
            *write_err = errno;
        if (close(fd) != 0 && *write_err == 0)
            *write_err = errno;
        return temp;
    }
    errno = EEXIST;
    return nullptr;
}

// Export to a regular file: the data goes to a temporary beside it, which takes the file's
// place only when complete, so a failure leaves what was there. Through a link, the file the
// link names is replaced and the link stays.
int export_file(const loaded_image *img, const cpio_entity *e, const char *image, const char *output)
{
    struct stat lst;
    char *resolved = nullptr;
    if (lstat(output, &lst) == 0 && S_ISLNK(lst.st_mode))
        resolved = realpath(output, nullptr);
    const char *target = resolved ? resolved : output;
    int write_err = 0;
    char *temp = export_temp(img, e, target, &write_err);
    if (!temp) {
        qx_warn("cpio2", errno, "%s: failed to create file '%s'", image, output);
        free(resolved);
        return 1;
    }
    if (write_err == 0 && rename(temp, target) != 0)
        write_err = errno;
    if (write_err != 0) {
        unlink(temp);
        qx_warn("cpio2", write_err, "%s: failed to write file '%s'", image, output);
    }
    free(temp);
    free(resolved);
    return write_err ? 1 : 0;
}

int export_entity(cpioread *h, const loaded_image *img, const char *image, const char *name, const char *output)
{
    cpio_entity e;
    if (!cpioread_find(h, &e, name))
        return not_found(h, image, name);
    // A directory, link or device entry would come out as a regular file that it never was.
    if ((e.mode & 0xf000) != 0x8000) {
        qx_warn("cpio2", 0, "%s: %s: not a regular file", image, name);
        return 1;
    }
    struct stat st;
    const bool exists = stat(output, &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        qx_warn("cpio2", EISDIR, "%s: failed to create file '%s'", image, output);
        return 1;
    }
    if (exists && !S_ISREG(st.st_mode))
        return export_direct(img, &e, image, output);
    return export_file(img, &e, image, output);
}

} // namespace
