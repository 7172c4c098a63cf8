// Tables of cases for the copy family's extensions (cp, mv, rm, ln): each case runs in a
// fresh directory made by the test, and its output, status and the directory afterwards are
// checked against GNU's on the same input (run them against GNU with QX_PEER=gnu).
#pragma once

#include "cases.hpp"
#include "fstree.hpp"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace qxt {

// The tables hold GNU's bytes. With QX_PEER=gnu in the environment the same cases run GNU's
// own command (/usr/bin/CMD) instead, to confirm them; a case where qorvex departs from GNU
// says what GNU gives instead.
inline bool against_gnu()
{
    const char *peer = getenv("QX_PEER");
    return peer && std::string(peer) == "gnu";
}

// `CMD ARGS...` as qorvex runs it, or as GNU's CMD under QX_PEER=gnu.
inline Proc peer_proc(const std::string &cmd, const std::vector<std::string> &args)
{
    Proc p;
    p.args = args;
    if (against_gnu()) {
        p.exe = "/usr/bin/" + cmd;
        p.argv0 = cmd;
        p.env.push_back({"LC_ALL", "C"}); // its quotes, not the locale's
    } else {
        p.args.insert(p.args.begin(), cmd);
    }
    return p;
}

struct PeerCase {
    std::vector<std::string> args; // after the command name
    std::string in;                // standard input: the answers to questions
    std::string out, err;
    int status;
    std::string after;     // tree_of (or state_of) the directory afterwards, lines in any order
    std::string gnu_err{}; // GNU's standard error where only that differs from qorvex's
    int as_uid = -1;       // run as this user (65534), when the case is about permissions
    const char *differs = nullptr; // where qorvex departs from GNU on purpose: what GNU does
                                   // instead (the case is not run against GNU)
};

// Runs every case of `cases` as `cmd` in its own new directory below `top`, made ready by
// `setup(dir)`; `state` tells what the directory holds afterwards.
inline void check_peer_cases(const std::string &top, const std::string &cmd, const std::vector<PeerCase> &cases,
                             const std::function<void(const std::string &)> &setup,
                             const std::function<std::string(const std::string &)> &state = tree_of)
{
    int n = 0;
    for (const auto &c : cases) {
        if (against_gnu() && c.differs)
            continue;
        const std::string dir = top + "/case" + std::to_string(n++);
        ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
        setup(dir);
        if (::testing::Test::HasFatalFailure())
            return;
        Proc p = peer_proc(cmd, c.args);
        p.in = c.in;
        p.cwd = dir;
        p.as_uid = c.as_uid;
        Result r = run(p);
        std::string what = cmd;
        for (const auto &a : c.args)
            what += " " + a;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, against_gnu() && !c.gnu_err.empty() ? c.gnu_err : c.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(state(dir), sorted_lines(c.after)) << what;
    }
}

} // namespace qxt
