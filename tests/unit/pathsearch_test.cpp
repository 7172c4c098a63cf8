// The PATH walk under each search's rules: which elements are tried and the candidates made.
#include "lib/pathsearch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Runs a whole walk under one set of rules and returns the candidates for the file "x", with "/b"
// as the base directory.
Names candidates(const qx_path_rules &rules, const std::string &path)
{
    Names out;
    qx_path_walk walk{path.c_str()};
    const char *elem;
    size_t len;
    while (qx_path_next(&rules, &walk, &elem, &len)) {
        // An element is passed with its length because it lies inside the path string. The result
        // belongs to the caller and is released with free, which accepts null.
        char *c = qx_path_candidate(&rules, "/b", elem, len, "x");
        out.push_back(c ? c : "<null>");
        free(c);
    }
    return out;
}

TEST(PathSearch, EachSearchByItsOwnRules)
{
    // Elements of 99 and 100 bytes, the leading '/' counted.
    const std::string e99 = "/" + std::string(98, 'd'), e100 = "/" + std::string(99, 'e');
    // A relative element is placed under the base by spawn only, while which skips empty ones.
    // Spawn also drops the 100-byte element when a ':' follows it, but uses it as the last
    // element.
    struct {
        std::string path;
        Names spawn, exec, which;
    } cases[] = {
        {"", {"/b//x"}, {"./x"}, {}},
        {":", {"/b//x"}, {"./x", "./x"}, {}},
        {"/a::rel:", {"/a/x", "/b/rel/x"}, {"/a/x", "./x", "rel/x", "./x"}, {"/a/x", "rel/x"}},
        {"::/a", {"/b//x", "/a/x"}, {"./x", "./x", "/a/x"}, {"/a/x"}},
        {"/a/:/c", {"/a//x", "/c/x"}, {"/a//x", "/c/x"}, {"/a/x", "/c/x"}},
        {"d\\", {"/b/d\\/x"}, {"d\\/x"}, {"d\\/x"}}, // '\' is part of a name
        {e99 + ":/c", {e99 + "/x", "/c/x"}, {e99 + "/x", "/c/x"}, {e99 + "/x", "/c/x"}},
        {e100 + ":/c", {"/c/x"}, {e100 + "/x", "/c/x"}, {e100 + "/x", "/c/x"}},
        {"/c:" + e100, {"/c/x", e100 + "/x"}, {"/c/x", e100 + "/x"}, {"/c/x", e100 + "/x"}},
        {e100 + ":", {}, {e100 + "/x", "./x"}, {e100 + "/x"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(candidates(qx_path_spawn, c.path), c.spawn) << c.path;
        EXPECT_EQ(candidates(qx_path_exec, c.path), c.exec) << c.path;
        EXPECT_EQ(candidates(qx_path_which, c.path), c.which) << c.path;
    }
}

} // namespace
