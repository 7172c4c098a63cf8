// The command table. Order is the order of --list, help, --install and lookup.
#include "front/tools.hpp"

const qx_tool u_tools[] = {
    {nullptr, nullptr},
};
