// A test directory for sort whose temporary runs go to tmp/, where a test can count them.
#pragma once

#include "qx_test.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace qxt {

class SortRunsTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        tmp = path("tmp");
        mkdir(tmp.c_str(), 0700);
    }
    // `sort ARGS` in the test directory with `in` on standard input.
    Result sort_in(std::vector<std::string> args, const std::string &in = "")
    {
        Proc p;
        args.insert(args.begin(), "sort");
        p.args = args;
        p.in = in;
        p.env = {{"TEMP", tmp}, {"TMP", std::nullopt}};
        return run_in(p);
    }
    // Temporary runs still in tmp/.
    size_t runs_left()
    {
        size_t n = 0;
        if (DIR *d = opendir(tmp.c_str())) {
            while (dirent *e = readdir(d))
                n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    }
    std::string tmp;
};

} // namespace qxt
