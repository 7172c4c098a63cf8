// The command table. Order is the order of --list, help, --install and lookup.
#include "front/tools.hpp"

// Binds each command name to its entry function in one table, which the front end scans from the
// top until the null name. Lookup takes the first exact match, and the same names become symlinks
// in the current directory, so a name must be unique and hold no slash. Entries get only the
// arguments after the command name: both "cat f" and "qorvex cat f" reach qx_cat with argc 1 and
// argv[0] "f".
int qx_cat(int, char **);
int qx_chmod(int, char **);
int qx_chown(int, char **);
int qx_chgrp(int, char **);
int qx_chroot(int, char **);
int qx_cmp(int, char **);
int qx_cp(int, char **);
int qx_cpio2(int, char **);
int qx_dd(int, char **);
int qx_df(int, char **);
int qx_echo(int, char **);
int qx_env(int, char **);
int qx_false(int, char **);
int qx_format(int, char **);
int qx_hd(int, char **);
int qx_head(int, char **);
int qx_hostname(int, char **);
int qx_ln(int, char **);
int qx_ls(int, char **);
int qx_mkdir(int, char **);
int qx_mknod(int, char **);
int qx_mktemp(int, char **);
int qx_mv(int, char **);
int qx_nslookup(int, char **);
int qx_pwd(int, char **);
int qx_readlink(int, char **);
int qx_realpath(int, char **);
int qx_rm(int, char **);
int qx_rmdir(int, char **);
int qx_seq(int, char **);
int qx_sleep(int, char **);
int qx_sort(int, char **);
int qx_stat(int, char **);
int qx_stty(int, char **);
int qx_su(int, char **);
int qx_sync(int, char **);
int qx_tail(int, char **);
int qx_test(int, char **);
// Serves the command "[", which cannot appear in a C++ function name.
int qx_brace(int, char **);
int qx_time(int, char **);
int qx_touch(int, char **);
int qx_tree(int, char **);
int qx_true(int, char **);
int qx_truncate(int, char **);
int qx_tee(int, char **);
int qx_tty(int, char **);
int qx_umount(int, char **);
int qx_watch(int, char **);
int qx_wc(int, char **);
int qx_which(int, char **);
int qx_yes(int, char **);
int qx_uname(int, char **);
int qx_arch(int, char **);

// The extern declaration in tools.hpp gives this const array external linkage; without that
// include it would be private to this file and the front end would not link. A new command needs a
// declaration above and a row before the null one, since every scan stops there.
const qx_tool u_tools[] = {
    {"cat", qx_cat},
    {"chmod", qx_chmod},
    {"chown", qx_chown},
    {"chgrp", qx_chgrp},
    {"chroot", qx_chroot},
    {"cmp", qx_cmp},
    {"cp", qx_cp},
    {"cpio2", qx_cpio2},
    {"dd", qx_dd},
    {"df", qx_df},
    {"echo", qx_echo},
    {"env", qx_env},
    {"false", qx_false},
    {"format", qx_format},
    {"hd", qx_hd},
    {"head", qx_head},
    {"hostname", qx_hostname},
    {"ln", qx_ln},
    {"ls", qx_ls},
    {"mkdir", qx_mkdir},
    {"mknod", qx_mknod},
    {"mktemp", qx_mktemp},
    {"mv", qx_mv},
    {"nslookup", qx_nslookup},
    {"pwd", qx_pwd},
    {"readlink", qx_readlink},
    {"realpath", qx_realpath},
    {"rm", qx_rm},
    {"rmdir", qx_rmdir},
    {"seq", qx_seq},
    {"sleep", qx_sleep},
    {"sort", qx_sort},
    {"stat", qx_stat},
    {"stty", qx_stty},
    {"su", qx_su},
    {"sync", qx_sync},
    {"tail", qx_tail},
    {"test", qx_test},
    {"[", qx_brace},
    {"time", qx_time},
    {"touch", qx_touch},
    {"tree", qx_tree},
    {"true", qx_true},
    {"truncate", qx_truncate},
    {"tee", qx_tee},
    {"tty", qx_tty},
    {"umount", qx_umount},
    {"watch", qx_watch},
    {"wc", qx_wc},
    {"which", qx_which},
    {"yes", qx_yes},
    {"uname", qx_uname},
    {"arch", qx_arch},
    {nullptr, nullptr},
};
