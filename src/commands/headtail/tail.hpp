// tail's parts: printing the last lines (tail.cpp) and following inputs as they grow (follow.cpp).
#pragma once

#include "commands/headtail/headtail.hpp"

// -f / -F: prints what is appended to the inputs until standard output goes away; returns
// the exit status (1 once an input could not be read).
int qx_tail_follow(qx_headtail_settings *s, qx_follow_input *inputs, int count);
