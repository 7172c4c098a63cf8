// The command table. Order is the order of --list, help, --install and lookup.
#include "front/tools.hpp"

int qx_cp(int, char **);
int qx_cpio2(int, char **);
int qx_ls(int, char **);
int qx_mv(int, char **);
int qx_rm(int, char **);
int qx_rmdir(int, char **);

const qx_tool u_tools[] = {
    {"cp", qx_cp},
    {"cpio2", qx_cpio2},
    {"ls", qx_ls},
    {"mv", qx_mv},
    {"rm", qx_rm},
    {"rmdir", qx_rmdir},
    {nullptr, nullptr},
};
