// The command table. Order is the order of --list, help, --install and lookup.
#include "front/tools.hpp"

int qx_ls(int, char **);

const qx_tool u_tools[] = {
    {"ls", qx_ls},
    {nullptr, nullptr},
};
