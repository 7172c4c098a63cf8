// dd: the operand settings and their reader (a declared entry for tests and fuzzing).
#pragma once

#include <cstdint>

constexpr unsigned DD_DEFAULT_BS = 512;

struct qx_dd_settings {
    uint64_t ibs = DD_DEFAULT_BS;
    uint64_t obs = DD_DEFAULT_BS;
    bool has_count = false;
    uint64_t count = 0;
    uint64_t seek = 0;
    uint64_t skip = 0;
    const char *in_path = nullptr;
    const char *out_path = nullptr;
    bool dots = false;
    bool dashes = false;
};

// Reads one "KEY=VALUE" operand into `s`. False for an unknown key or a bad value.
bool qx_dd_operand(qx_dd_settings *s, const char *arg);
