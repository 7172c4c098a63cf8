// cpio2: list a cpio archive, print one entity's data, or write it to a file.
#include "cpioread/cpioread.hpp"
#include "util/util.hpp"
#include "lib/option.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *cpio2_usage[] = {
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

enum cpio2_action { CPIO2_LIST, CPIO2_CAT, CPIO2_EXPORT };

// Each command with the number of operands it takes after its name.
struct cpio2_command {
    const char *name;
    cpio2_action action;
    int min_operands, max_operands;
};
constexpr cpio2_command cpio2_commands[] = {
    {"list", CPIO2_LIST, 1, 1},
    {"cat", CPIO2_CAT, 2, 2},
    {"export", CPIO2_EXPORT, 2, 3},
};

constexpr int CPIO2_LOAD_FAILED = 2;

uint8_t *_qx_cpio2_loadimage(const char *path, cpioread *h);
int cpio2_run(const cpio2_command *cmd, cpioread *h, int argc, char **argv, bool long_format);
int cpio2_list(cpioread *h, bool long_format);
int cpio2_cat(cpioread *h, const char *image, const char *name);
int cpio2_export(cpioread *h, const char *image, const char *name, const char *output);

} // namespace

int qx_cpio2(int argc, char **argv)
{
    bool long_format = false;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 1);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case E_OPT_HELP:
            return qx_print_lines(cpio2_usage);
        case 'l':
            long_format = true;
            break;
        case 'v':
            break;
        default:
            return qx_unknown_switch("cpio2", c, qx_switch_msg::named);
        }
    }
    if (argc == 0) {
        qx_warn("cpio2", 0, "no command specified");
        return 1;
    }
    const cpio2_command *cmd = nullptr;
    for (const cpio2_command &c : cpio2_commands)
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
    uint8_t *image = _qx_cpio2_loadimage(argv[1], &h);
    if (!image)
        return CPIO2_LOAD_FAILED;
    int status = cpio2_run(cmd, &h, argc, argv, long_format);
    free(image);
    return status;
}

namespace {

// The whole file in one heap buffer with the reader set up on it; null after a message.
uint8_t *_qx_cpio2_loadimage(const char *path, cpioread *h)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        qx_warn("cpio2", errno, "could not open '%s' for reading", path);
        return nullptr;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        qx_warn("cpio2", errno, "%s: failed to stat file", path);
        fclose(f);
        return nullptr;
    }
    size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    // An empty file has nothing to allocate or read; the reader then rejects it.
    uint8_t *image = nullptr;
    if (size > 0) {
        image = static_cast<uint8_t *>(malloc(size));
        if (!image) {
            qx_warn("cpio2", errno, "%s: could not allocate memory", path);
            fclose(f);
            return nullptr;
        }
        if (fread(image, size, 1, f) != 1) {
            // A file that shrank since fstat sets no errno: say so rather than print a stale one.
            const char *why = ferror(f) ? strerror(errno) : qx_strerror_EIO();
            qx_warn("cpio2", 0, "%s: failed to read file: %s", path, why);
            free(image);
            fclose(f);
            return nullptr;
        }
    }
    fclose(f);
    if (!cpioread_init(h, image, size)) {
        free(image);
        qx_warn("cpio2", 0, "%s: failed to initialize cpio reader (maybe not a cpio?)", path);
        return nullptr;
    }
    return image;
}

int cpio2_run(const cpio2_command *cmd, cpioread *h, int argc, char **argv, bool long_format)
{
    switch (cmd->action) {
    case CPIO2_LIST:
        return cpio2_list(h, long_format);
    case CPIO2_CAT:
        return cpio2_cat(h, argv[1], argv[2]);
    case CPIO2_EXPORT:
        // Without EXPORTNAME the output is named like the entity.
        return cpio2_export(h, argv[1], argv[2], argv[argc - 1]);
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

int cpio2_list(cpioread *h, bool long_format)
{
    bool safe = isatty(STDOUT_FILENO);
    cpio_entity e;
    for (cpio_entity *p = cpioread_first(h, &e); p; p = cpioread_next(h, &e)) {
        if (long_format)
            print_long(p);
        print_name(p, safe);
    }
    return 0;
}

int not_found(const char *image, const char *name)
{
    qx_warn("cpio2", 0, "%s: %s: entity not found", image, name);
    return 1;
}

int cpio2_cat(cpioread *h, const char *image, const char *name)
{
    cpio_entity e;
    if (!cpioread_find(h, &e, name))
        return not_found(image, name);
    fwrite(e.data, 1, e.filesize, stdout);
    return 0;
}

int cpio2_export(cpioread *h, const char *image, const char *name, const char *output)
{
    cpio_entity e;
    if (!cpioread_find(h, &e, name))
        return not_found(image, name);
    // Only a file this export creates may be removed after a failed write: an existing
    // file or a device named as the output is never unlinked.
    bool created = true;
    int fd = open(output, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        qx_warn("cpio2", errno, "%s: failed to create file '%s'", image, output);
        return 1;
    }
    int err = 0;
    if (qx_full_write(fd, e.data, e.filesize) != e.filesize)
        err = errno;
    if (close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0)
        return 0;
    if (created)
        unlink(output);
    qx_warn("cpio2", err, "%s: failed to write file '%s'", image, output);
    return 1;
}

} // namespace
