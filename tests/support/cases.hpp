// Tables of command cases: arguments, the exact standard output and error, and the status.
#pragma once

#include "qx_test.hpp"

#include <functional>
#include <string>
#include <vector>

namespace qxt {

struct CmdCase {
    std::vector<std::string> args;
    std::string out, err;
    int status;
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

} // namespace qxt
