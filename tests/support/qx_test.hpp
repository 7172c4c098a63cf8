// Test helpers: run the built qorvex as a real process, and a fresh temporary directory per test.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qxt {

struct Result {
    std::string out;
    std::string err;
    int status = -1; // exit status, or 128 + signal number
};

struct Proc {
    std::vector<std::string> args;  // arguments after the program name
    std::string in;                 // bytes fed to standard input
    bool close_stdin = false;       // start with standard input closed
    std::string argv0;              // program name; default "qorvex"
    std::string exe;                // file to execute; default the built qorvex
    std::vector<std::pair<std::string, std::optional<std::string>>> env; // set, or unset with nullopt
    std::string cwd;                // working directory; default the current one
    std::string stdout_file;        // send standard output to this file (e.g. /dev/full) instead of capturing
    bool close_stdout = false;      // start with standard output closed
    bool tty = false;               // standard output (and input) on a raw pseudo-terminal
    int as_uid = -1;                // run as this user and group (e.g. 65534) when >= 0
    void (*before_user)() = nullptr; // runs in the child before it takes on as_uid
    int timeout_s = 60;             // killed with SIGKILL after this many seconds
};

// Runs the process described by `r` and collects its output and status.
Result run(const Proc &r);

// `qorvex ARGS...` with `in` on standard input.
Result qx(const std::vector<std::string> &args, const std::string &in = "");

// Path of the built qorvex executable.
const char *qorvex_path();
// Path of the source tree (for fixtures).
std::string source_dir();

// File helpers; they fail the current test on error.
void write_file(const std::string &path, const std::string &data, unsigned mode = 0644);
std::string read_file(const std::string &path);
bool exists(const std::string &path); // lstat succeeds

// A fresh directory per test, removed afterwards (mounts below it are unmounted first).
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Absolute path of `name` inside the directory.
    std::string path(const std::string &name = "") const;
    // Runs with the temporary directory as the working directory unless `r.cwd` is set.
    Result run_in(Proc r) const;
    Result qx_in(const std::vector<std::string> &args, const std::string &in = "") const;

    std::string dir;
};

bool is_root();

// The first of `programs` that no PATH directory holds, or "". A test that needs one skips
// with QX_SKIP_MISSING_TOOL: CI fails on such a skip when tools/deps.sh installs the program.
std::string missing_tool(std::initializer_list<const char *> programs);
#define QX_SKIP_MISSING_TOOL(program) GTEST_SKIP() << "missing tool: " << (program)

} // namespace qxt
