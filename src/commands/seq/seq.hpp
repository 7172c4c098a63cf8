// seq: the check of a printf format, declared for tests and fuzzing.
#pragma once

// True when the format holds exactly one conversion taking one unsigned long long.
bool qx_seq_format_ok(const char *format);
