// The command table: name → entry function, in listing order, ended by a null name.
#pragma once

struct qx_tool {
    const char *name;
    int (*entry)(int argc, char **argv);
};

extern const qx_tool u_tools[];
