// Interval texts of watch -n: whole seconds, fractions, and what is refused.
#include "lib/interval.hpp"

#include <gtest/gtest.h>

TEST(Interval, Accepted)
{
    struct {
        const char *text;
        uint32_t ms;
    } cases[] = {
        {"2", 2000},          {"0", 0},           {"0.5", 500},        {"1.25", 1250},
        {".5", 500},          {"2.", 2000},       {"2.050", 2050},     {"1.2345", 1234},
        {"1.99999999999", 1999}, {"007", 7000},   {"4294967.295", 4294967295u}, {"0.001", 1},
        {".0", 0},
    };
    for (auto &k : cases) {
        uint32_t ms = 77;
        EXPECT_TRUE(qx_parse_interval(k.text, &ms)) << k.text;
        EXPECT_EQ(ms, k.ms) << k.text;
    }
}

TEST(Interval, Refused)
{
    // The last ones do not fit in 32 bits of milliseconds.
    const char *cases[] = {"", ".", "abc", "2.x", "2x", "1.5.", "0x10", "1e3", "..5", "1 ",
                           "-1", "-0.5", " 2", "+2", " .4", "4294968", "4294967.296", "99999999999999999999", nullptr};
    for (const char *text : cases) {
        uint32_t ms = 77;
        EXPECT_FALSE(qx_parse_interval(text, &ms)) << (text ? text : "(null)");
        EXPECT_EQ(ms, 77u) << (text ? text : "(null)");
    }
}
