// env: edit a copy of the environment, then print it or run a command with it.
#include "host/host.hpp"
#include "lib/option.hpp"
#include "util/pathexec.hpp"
#include "util/util.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char usage_lines[][64] = {
    "Usage: env [OPTION]... [NAME=VALUE]... [COMMAND [ARG]...]\n",
    "Set each NAME to VALUE in the environment and run COMMAND.\n",
    "If no COMMAND, print the resulting environment.\n",
    "\n",
    "    -0    end each output line with 0 byte rather than newline\n",
    "    -i    start with an empty environment\n",
    "    -u    remove variable from the environment\n",
};

// GNU's long options for these letters, in GNU's order (an ambiguity report lists them so).
constexpr e_longoption long_options[] = {
    {"--ignore-environment", 'i'},
    {"--null", '0'},
    {"--unset", 'u'},
    {"--chdir", 'C'},
    {},
};

int out_of_memory(vector *list);
void remove_name(vector *list, const char *name, size_t len);
const char *path_of(vector *list);
void print_list(vector *list, char end);

} // namespace

int qx_env(int argc, char **argv)
{
    vector *list = vector_new(sizeof(char *), 32);
    if (!list)
        return out_of_memory(list);
    for (char **e = getenvp(); e && *e; ++e)
        if (vector_pushback_as(list, *e) != 0)
            return out_of_memory(list);

    char end = '\n';
    const char *dir = nullptr;
    e_option_state st;
    e_initoption(&st, &argc, &argv, 0);
    e_setlongoption(&st, long_options);
    for (int c; (c = e_getoption(&st)) != E_OPT_END;) {
        switch (c) {
        case E_OPT_HELP: vector_release(list); return qx_print_lines(usage_lines);
        case '0': end = 0; break;
        case 'i': vector_clear(list); break;
        case 'C':
            if (!(dir = e_opt_getstr(&st))) {
                qx_warn("env", 0, "missing or invalid operand of -%c", 'C');
                vector_release(list);
                return 2;
            }
            break;
        case 'u': {
            const char *name = e_opt_getstr(&st);
            if (!name || strchr(name, '=')) {
                qx_warn("env", 0, "missing or invalid operand of -%c", 'u');
                vector_release(list);
                return 2;
            }
            remove_name(list, name, strlen(name));
            break;
        }
        default: vector_release(list); return qx_unknown_switch(nullptr, c, qx_switch_msg::bare_stderr, &st);
        }
    }
    for (; argc > 0 && strchr(argv[0], '='); --argc, ++argv) {
        remove_name(list, argv[0], static_cast<size_t>(strchr(argv[0], '=') - argv[0]));
        if (vector_pushback_as(list, argv[0]) != 0)
            return out_of_memory(list);
    }
    // -C is for the command only; its failures are env's own (125), as in GNU env.
    if (dir && argc == 0) {
        qx_warn("env", 0, "must specify command with --chdir (-C)");
        vector_release(list);
        return 125;
    }
    if (dir && chdir(dir) != 0) {
        qx_warn("env", errno, "cannot change directory to '%s'", dir);
        vector_release(list);
        return 125;
    }
    if (argc == 0) {
        print_list(list, end);
        vector_release(list);
        return 0;
    }

    const char *path = path_of(list);
    if (vector_pushback_as<char *>(list, nullptr) != 0)
        return out_of_memory(list);
    qx_exec_search(argv[0], argv, static_cast<char *const *>(list->data), path);
    qx_warn("env", errno, "%s", argv[0]);
    vector_release(list);
    return 1;
}

namespace {

int out_of_memory(vector *list)
{
    qx_warn("env", 0, "out of memory");
    vector_release(list);
    return 1;
}

// Drops the first entry named `name` by moving the last entry into its place.
void remove_name(vector *list, const char *name, size_t len)
{
    // `name` need not end at `len`, since assignments pass the whole "NAME=VALUE". The test for
    // "=" stops PATH from matching "PATHS=x", where entry[4] is "S". The order of the entries is
    // not kept.
    for (size_t i = 0; i < list->count; ++i) {
        char *entry = *vector_at_as<char *>(list, i);
        if (strncmp(entry, name, len) == 0 && entry[len] == '=') {
            *vector_at_as<char *>(list, i) = *vector_back_as<char *>(list);
            vector_popback(list);
            return;
        }
    }
}

// The value of PATH in the new environment, or null.
const char *path_of(vector *list)
{
    for (size_t i = 0; i < list->count; ++i) {
        const char *entry = *vector_at_as<char *>(list, i);
        if (strncmp(entry, "PATH=", 5) == 0)
            return entry + 5;
    }
    return nullptr;
}

// Write errors are reported by the front end when it closes standard output.
void print_list(vector *list, char end)
{
    // Expects a list without the null terminator, as it prints every entry.
    for (size_t i = 0; i < list->count && !ferror(stdout); ++i) {
        const char *entry = *vector_at_as<char *>(list, i);
        fputs_unlocked(entry, stdout);
        putc_unlocked(end, stdout);
    }
}

} // namespace
