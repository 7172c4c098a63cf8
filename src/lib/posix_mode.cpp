// The POSIX-mode flag (a constant-initialised global: nothing runs at start-up).
#include "lib/posix_mode.hpp"

bool qx_posix_mode = false;
