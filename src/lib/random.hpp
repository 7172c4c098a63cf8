// Pseudo-random numbers for names that only need to differ from those already taken
// (temporary names, always created exclusively).
#pragma once

// rand(), seeded from the tick counter on the first call: a command that never draws a
// name pays nothing for it.
int qx_rand();
