// Tables of command cases: arguments, the exact standard output and error, and the status.
#pragma once

#include "qx_test.hpp"

#include <functional>
#include <string>
#include <vector>

namespace qxt {

// A row may stop after `out` (nothing on standard error, status 0).
struct CmdCase {
    std::vector<std::string> args;
    std::string out, err = "";
    int status = 0;
};

// Runs each case through `run`, with `lead` (such as the command name) before its arguments,
// and checks all three results.
inline void check_cases(const std::vector<CmdCase> &cases,
                        const std::function<Result(const std::vector<std::string> &)> &run,
                        const std::vector<std::string> &lead = {})
{
    for (const auto &c : cases) {
        std::vector<std::string> args = lead;
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(args);
        std::string what;
        for (const auto &a : args)
            what += a + " ";
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
    }
}

// The same for cases that give the command standard input: `run` (qorvex itself unless
// given) gets a case's arguments after `lead`, and its input.
struct CmdInCase {
    std::vector<std::string> args;
    std::string in, out, err;
    int status;
};

using RunWithInput = std::function<Result(const std::vector<std::string> &, const std::string &)>;

inline void check_cases(const std::vector<CmdInCase> &cases,
                        const RunWithInput &run = [](const std::vector<std::string> &args,
                                                     const std::string &in) { return qx(args, in); },
                        const std::vector<std::string> &lead = {})
{
    for (const auto &c : cases) {
        SCOPED_TRACE("input " + testing::PrintToString(c.in));
        check_cases({{c.args, c.out, c.err, c.status}},
                    [&](const std::vector<std::string> &args) { return run(args, c.in); }, lead);
    }
}

} // namespace qxt
