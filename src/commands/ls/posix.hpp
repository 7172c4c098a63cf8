// ls in POSIX mode (POSIXLY_CORRECT): POSIX's letters with GNU ls's layouts.
#pragma once

int qx_ls_posix(int argc, char **argv);
