// chown and chgrp: change the owner and group of files, optionally of whole trees.
#include "util/util.hpp"
#include "util/walk.hpp"
#include "lib/option.hpp"
#include "lib/posix_mode.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *chown_head[] = {
    "Usage: chown [OPTION]... [OWNER][:[GROUP]] FILE...\n",
    "Change file owner and group\n",
};
constexpr const char *chgrp_head[] = {
    "Usage: chgrp [OPTION]... GROUP FILE...\n",
    "Change group ownership\n",
};
constexpr char usage_lines[][103] = {
    "\n",
    "  -c, --changes         like verbose but report only when a change is made\n",
    "  -f, --silent          suppress most error messages\n",
    "  --dereference         affect the referent of each symlink (default)\n",
    "  -h, --no-dereference  affect symlinks instead of any referenced file\n",
    "  -R, --recursive       change files and directories recursively\n",
    "  -H                    (-R only) if a command line argument is a symlink to a directory, traverse it\n",
    "  -L                    (-R only) traverse every symlink to a directory encountered\n",
    "  -P                    (-R only) do not traverse any symlinks (default)\n",
    "  -v, --verbose         output a diagnostic for every file processed\n",
};

constexpr int opt_dereference = 1000, opt_from = 1001, opt_reference = 1002;
constexpr e_longoption longs[] = {
    {"--recursive", 'R'},       {"--changes", 'c'}, {"--dereference", opt_dereference}, {"--from", opt_from},
    {"--no-dereference", 'h'},  {"--quiet", 'f'},   {"--silent", 'f'},                  {"--reference", opt_reference},
    {"--verbose", 'v'},         {},
};

// Names of ids for the report lines, remembered so a tree of one owner asks the database once.
struct name_cache {
    struct slot {
        bool used;
        unsigned id;
        char name[64];
    } slots[4];
    int next;
};

// An id the system leaves as it is, so an id not asked for is never rewritten from a stale look.
constexpr uid_t keep_uid = static_cast<uid_t>(-1);
constexpr gid_t keep_gid = static_cast<gid_t>(-1);

// An owner, a group, both or neither.
struct id_pair {
    bool owner_given, group_given;
    uid_t uid;
    gid_t gid;
};

struct settings {
    bool verbose, dereference, silent, changes;
    char traversal; // 0 no recursion, else 'H', 'L' or 'P'
    bool is_chown;
    id_pair to;   // what files get
    id_pair from; // --from: only files that have these are changed
    const char *cmd;
    name_cache users, groups;
};

int qorvex_chown_chgrp_main(int argc, char **argv, bool is_chown);
// What an ids text may say: chgrp's GROUP, chown's [OWNER][:[GROUP]], or --from's, which may
// also be empty.
enum class spec_form { group, owner_group, from };
bool parse_owner_group(const settings *s, const char *spec, spec_form form, id_pair *ids);
bool take_reference(settings *s, const char *file);
bool do_change(settings *s, const char *path, bool top_level);

} // namespace

int qx_chown(int argc, char **argv)
{
    return qorvex_chown_chgrp_main(argc, argv, true);
}

int qx_chgrp(int argc, char **argv)
{
    return qorvex_chown_chgrp_main(argc, argv, false);
}

namespace {

int qorvex_chown_chgrp_main(int argc, char **argv, bool is_chown)
{
    settings s{};
    s.is_chown = is_chown;
    s.cmd = is_chown ? "chown" : "chgrp";
    const char *reference = nullptr;
    // POSIX mode: a link operand changes its target unless -h; -H, -L and -P only choose how
    // -R walks (-P the default), and -R -P changes links themselves.
    s.dereference = qx_posix_mode;
    bool recursive = false, deref_given = false;
    char walk_links = 'P';
    e_option_state st;
    e_initoption(&st, &argc, &argv, 0);
    e_setlongoption(&st, longs);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case 'c': s.changes = true; break;
        case 'f': s.silent = true; break;
        case 'h': s.dereference = false; break;
        case 'v': s.verbose = true; break;
        case opt_dereference: s.dereference = deref_given = true; break;
        case opt_from:
        case opt_reference: {
            const char *value = e_opt_getstr(&st);
            if (!value) {
                qx_warn(s.cmd, 0, "option '%s' requires an argument", c == opt_from ? "--from" : "--reference");
                return 1;
            }
            if (c == opt_reference)
                reference = value;
            else if (!parse_owner_group(&s, value, spec_form::from, &s.from))
                return 1;
            break;
        }
        case 'R': s.traversal = 'P'; recursive = true; break;
        case 'H':
        case 'L':
        case 'P': s.traversal = walk_links = static_cast<char>(c); break;
        case E_OPT_HELP:
            qx_print_lines(is_chown ? chown_head : chgrp_head);
            return qx_print_lines(usage_lines);
        default: return qx_unknown_switch(s.cmd, c, qx_switch_msg::named_capital, &st);
        }
    }
    // Following links inside a tree would carry the change anywhere the links point; that
    // has to be asked for with -H or -L.
    if (qx_posix_mode) {
        s.traversal = recursive ? walk_links : 0;
        if (s.traversal == 'P' && !deref_given)
            s.dereference = false;
    }
    if (s.dereference && s.traversal == 'P') {
        qx_warn(s.cmd, 0, "-R --dereference requires either -H or -L");
        return 1;
    }
    // With --reference every operand is a file.
    int first_file = reference ? 0 : 1;
    if (argc < first_file + 1) {
        qx_warn(s.cmd, 0, "missing operand");
        return 1;
    }
    if (reference ? !take_reference(&s, reference) : !parse_owner_group(&s, argv[0], s.is_chown ? spec_form::owner_group : spec_form::group, &s.to))
        return 1;
    int status = 0;
    for (int i = first_file; i < argc; i++)
        if (!do_change(&s, argv[i], true))
            status = 1;
    return status;
}

// A number only when the text is all digits: a name the database does not know must never
// become an id (strtoul of "alice" would be 0, root).
bool as_number(const char *text, unsigned long *out)
{
    if (!*text || strspn(text, "0123456789") != strlen(text))
        return false;
    errno = 0;
    unsigned long v = strtoul(text, nullptr, 10);
    if (errno == ERANGE || v >= UINT_MAX) // (uid_t)-1 means "no change" to the system
        return false;
    *out = v;
    return true;
}

// The id of a name the database has (`found`); otherwise a number, which stands for itself
// also when no entry has it (files in containers often belong to ids no database names).
template <class Id> bool name_or_number(const char *text, bool found, Id named, Id *id)
{
    unsigned long n;
    if (found)
        *id = named;
    else if (as_number(text, &n))
        *id = static_cast<Id>(n);
    else
        return false;
    return true;
}

bool resolve_user(const char *text, uid_t *uid)
{
    const struct passwd *pw = getpwnam(text);
    return name_or_number(text, pw != nullptr, pw ? pw->pw_uid : 0, uid);
}

bool resolve_group(const char *text, gid_t *gid)
{
    const struct group *gr = getgrnam(text);
    return name_or_number(text, gr != nullptr, gr ? gr->gr_gid : 0, gid);
}

// OWNER, OWNER:, OWNER:GROUP, :GROUP or ":"; GROUP alone for chgrp's spec.
bool parse_owner_group(const settings *s, const char *spec, spec_form form, id_pair *ids)
{
    char *text = strdup(spec);
    if (!text) {
        qx_warn(s->cmd, 0, "out of memory");
        return false;
    }
    const char *owner = nullptr, *group = text;
    if (form != spec_form::group) {
        char *colon = strchr(text, ':');
        owner = text;
        group = nullptr;
        if (colon) {
            *colon = 0;
            if (!*owner)
                owner = nullptr;
            if (colon[1])
                group = colon + 1;
        } else if (form == spec_form::from && !*owner) {
            owner = nullptr; // --from= asks for nothing
        }
    }
    bool ok = true;
    if (owner) {
        ok = resolve_user(owner, &ids->uid);
        if (!ok)
            qx_warn(s->cmd, 0, "invalid owner: '%s'", owner);
        ids->owner_given = ok;
    }
    if (ok && group) {
        ok = resolve_group(group, &ids->gid);
        if (!ok)
            qx_warn(s->cmd, 0, "invalid group: '%s'", group);
        ids->group_given = ok;
    }
    free(text);
    return ok;
}

// --reference=FILE: FILE's owner and group (chgrp: its group), FILE followed when it is a link.
bool take_reference(settings *s, const char *file)
{
    struct stat st;
    if (stat(file, &st) != 0) {
        qx_warn(s->cmd, errno, "failed to get attributes of '%s'", file);
        return false;
    }
    s->to = {s->is_chown, true, st.st_uid, st.st_gid};
    return true;
}

// --from: whether a file with the ids of `cur` is to be changed at all.
bool from_matches(const settings *s, const struct stat &cur)
{
    return (!s->from.owner_given || cur.st_uid == s->from.uid) && (!s->from.group_given || cur.st_gid == s->from.gid);
}

const char *id_name(name_cache *cache, unsigned id, bool user)
{
    for (auto &slot : cache->slots)
        if (slot.used && slot.id == id)
            return slot.name;
    auto &slot = cache->slots[cache->next];
    cache->next = (cache->next + 1) % 4;
    slot.used = true;
    slot.id = id;
    const char *name = nullptr;
    if (user) {
        if (const struct passwd *pw = getpwuid(id))
            name = pw->pw_name;
    } else if (const struct group *gr = getgrgid(id)) {
        name = gr->gr_name;
    }
    if (name)
        snprintf(slot.name, sizeof slot.name, "%s", name);
    else
        snprintf(slot.name, sizeof slot.name, "%llu", static_cast<unsigned long long>(id));
    return slot.name;
}

void print_change(settings *s, const char *path, bool changed, uid_t old_uid, gid_t old_gid, uid_t uid,
                  gid_t gid)
{
    const char *verb = changed ? "changed" : "failed to change";
    const char *old_group = id_name(&s->groups, old_gid, false);
    const char *new_group = id_name(&s->groups, gid, false);
    if (s->is_chown)
        qx_say(stdout, nullptr, 0, "%s ownership of '%s' from %s:%s to %s:%s", verb, path,
               id_name(&s->users, old_uid, true), old_group, id_name(&s->users, uid, true), new_group);
    else
        qx_say(stdout, nullptr, 0, "%s group of '%s' from %s to %s", verb, path, old_group, new_group);
}

// Reports one change from the ids `cur` had; `err` is the errno of a refused change, or 0.
void report_change(settings *s, const char *path, const struct stat &cur, uid_t uid, gid_t gid, int err)
{
    // Once standard output has failed nothing more is written to it; the failure is kept
    // right after the write that met it.
    bool out_ok = !qx_stdout_failed();
    if (err) {
        if (!s->silent)
            qx_warn(s->cmd, err, "changing ownership of '%s'", path);
        if (s->verbose && out_ok)
            print_change(s, path, false, cur.st_uid, cur.st_gid, uid, gid);
    } else if (!out_ok) {
        return;
    } else if (gid == cur.st_gid && uid == cur.st_uid) {
        if (!s->verbose)
            return;
        if (s->is_chown)
            qx_say(stdout, nullptr, 0, "ownership of '%s' retained as %s:%s", path, id_name(&s->users, uid, true),
                   id_name(&s->groups, gid, false));
        else
            qx_say(stdout, nullptr, 0, "group of '%s' retained as %s", path, id_name(&s->groups, gid, false));
    } else if (s->changes || s->verbose) {
        print_change(s, path, true, cur.st_uid, cur.st_gid, uid, gid);
    }
    qx_stdout_failed();
}

// Changes one entry of an open directory as it was listed: a link itself unless dereferencing.
// Returns the errno of a refused change, or 0.
int change_entry(settings *s, const qx_walk_node *node, const struct stat &cur, bool through_link)
{
    if (!from_matches(s, cur)) {
        report_change(s, node->path, cur, cur.st_uid, cur.st_gid, 0);
        return 0;
    }
    uid_t uid = s->to.owner_given ? s->to.uid : cur.st_uid;
    gid_t gid = s->to.group_given ? s->to.gid : cur.st_gid;
    int err = fchownat(node->dirfd, node->name, s->to.owner_given ? uid : keep_uid,
                       s->to.group_given ? gid : keep_gid, through_link ? 0 : AT_SYMLINK_NOFOLLOW) == 0
                  ? 0
                  : errno;
    report_change(s, node->path, cur, uid, gid, err);
    return err;
}

qx_walk_step visit_entry(void *ctx, const qx_walk_node *node)
{
    auto *s = static_cast<settings *>(ctx);
    bool link = S_ISLNK(node->ent->mode);
    struct stat listed {};
    listed.st_uid = static_cast<uid_t>(node->ent->uid);
    listed.st_gid = static_cast<gid_t>(node->ent->gid);
    if (link && s->dereference && !node->target) {
        if (!s->silent)
            qx_warn(s->cmd, node->target_err, "cannot access '%s'", node->path);
        return QX_WALK_FAILED;
    }
    bool through_link = link && s->dereference;
    if (change_entry(s, node, through_link ? *node->target : listed, through_link) != 0)
        return QX_WALK_FAILED;
    if (S_ISDIR(node->ent->mode))
        return QX_WALK_DESCEND;
    if (link && s->traversal == 'L' && node->target && S_ISDIR(node->target->st_mode))
        return QX_WALK_DESCEND;
    return QX_WALK_NEXT;
}

void walk_failed(void *ctx, const char *path, int err)
{
    auto *s = static_cast<settings *>(ctx);
    if (err == ENOMEM)
        qx_warn(s->cmd, 0, "out of memory");
    else if (s->silent)
        return;
    else if (err == ESTALE)
        qx_warn(s->cmd, 0, "'%s': %s", path, QX_WALK_CHANGED);
    else
        qx_warn(s->cmd, err, "cannot access '%s'", path);
}

// One operand, and with recursion the tree below it. What a link points to is examined only
// when it is needed: to change it (--dereference) or to walk into it.
bool do_change(settings *s, const char *path, bool top_level)
{
    struct stat st, lst;
    if (lstat(path, &lst) != 0) {
        if (!s->silent)
            qx_warn(s->cmd, errno, "cannot access '%s'", path);
        return false;
    }
    bool link = S_ISLNK(lst.st_mode);
    bool have_target = !link || stat(path, &st) == 0;
    if (!link)
        st = lst;
    if (!have_target && s->dereference) {
        if (!s->silent)
            qx_warn(s->cmd, errno, "cannot access '%s'", path);
        return false;
    }
    const struct stat &cur = s->dereference ? st : lst;
    bool match = from_matches(s, cur);
    uid_t uid = s->to.owner_given && match ? s->to.uid : cur.st_uid;
    gid_t gid = s->to.group_given && match ? s->to.gid : cur.st_gid;
    uid_t set_uid = s->to.owner_given ? uid : keep_uid;
    gid_t set_gid = s->to.group_given ? gid : keep_gid;
    int err = 0;
    if (match && (s->dereference ? chown(path, set_uid, set_gid) : lchown(path, set_uid, set_gid)) != 0)
        err = errno;
    report_change(s, path, cur, uid, gid, err);
    if (err)
        return false;
    if (!s->traversal || !have_target || !S_ISDIR(st.st_mode))
        return true;
    if (link && !(s->traversal == 'L' || (s->traversal == 'H' && top_level)))
        return true;
    int fd = qx_walk_open_path(path, link, link ? &st : &lst);
    if (fd < 0) {
        walk_failed(s, path, errno);
        return false;
    }
    static constexpr qx_walk_ops ops = {visit_entry, nullptr, nullptr, walk_failed};
    qx_walk_opts opts{};
    opts.flags = s->dereference || s->traversal == 'L' ? unsigned{QX_WALK_STAT_LINKS} : 0u;
    // The old ids are needed only for the report lines and for --from.
    bool need_ids = s->verbose || s->changes || s->from.owner_given || s->from.group_given;
    opts.read.details = need_ids ? QX_DETAILS_ALL : QX_DETAILS_DIRS;
    opts.read.fresh = true;
    opts.path = path;
    int walked = qx_walk_tree(fd, -1, &opts, &ops, s);
    close(fd);
    return walked == 0;
}

} // namespace
