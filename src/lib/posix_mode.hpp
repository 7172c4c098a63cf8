// The second contract: with POSIXLY_CORRECT in the environment (any value) the commands
// behave as POSIX says where their own contract departs from it. The front end sets the flag
// once, before the command runs; the option parser and the commands read it.
#pragma once

extern bool qx_posix_mode;
