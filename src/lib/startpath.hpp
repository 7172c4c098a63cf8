// Code nearly every command runs on its way in and out (the front end, the option scanner,
// the check of standard output). Marked functions are laid out together, beside the entry
// point, so a start faults in one stretch of the binary instead of one for each.
#pragma once

#define QX_START_PATH [[gnu::hot]]
