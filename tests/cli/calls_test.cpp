// System calls per operand where they set the speed: what a run asks of the kernel about
// each file it is given.
#include "qx_test.hpp"
#include "run_costs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qxt;

namespace {

class Calls : public TempDirTest {};

} // namespace

// An existing file is stamped with one call whatever the time's source; so is a new one among
// new ones (the exclusive create), while a file of the other kind than the one before it
// costs the call that missed too; -c of a missing name only the stamp.
TEST_F(Calls, TouchStampsAnExistingFileInOneCall)
{
    write_file(path("ref"), "");
    struct Case {
        std::vector<std::string> args;
        std::string name;
        int calls;
        bool made;
    } cases[] = {
        {{"touch", "f"}, "f", 1, true},
        {{"touch", "-m", "f"}, "f", 1, true},
        {{"touch", "-a", "-t", "202401021530", "f"}, "f", 1, true},
        {{"touch", "-d", "2024-01-02 03:04:05", "f"}, "f", 1, true},
        {{"touch", "-r", "ref", "f"}, "f", 1, true},
        {{"touch", "-c", "f"}, "f", 1, true},
        {{"touch", "f", "g"}, "g", 1, true},
        {{"touch", "new"}, "new", 2, true},
        {{"touch", "n1", "n2"}, "n2", 1, true},
        {{"touch", "-d", "2024-01-02", "n3", "n4"}, "n4", 1, true}, // then stamped by descriptor
        {{"touch", "n5", "f"}, "f", 2, true},
        {{"touch", "-c", "missing"}, "missing", 1, false},
        {{"touch", "-c", "n6", "n7"}, "n7", 1, false},
    };
    write_file(path("f"), "keep");
    write_file(path("g"), "keep");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CallCount n = count_calls_naming(c.args, dir, c.name);
        if (n.calls < 0)
            GTEST_SKIP() << "the run cannot be traced here";
        EXPECT_EQ(n.status, 0);
        EXPECT_EQ(n.calls, c.calls);
        EXPECT_EQ(exists(path(c.name)), c.made);
    }
    EXPECT_EQ(read_file(path("f")), "keep");
    EXPECT_EQ(read_file(path("g")), "keep");
}
