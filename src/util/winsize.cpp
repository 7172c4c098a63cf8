// Terminal size of standard output, with the usual 80x24 fallback.
#include "util/winsize.hpp"

#include <sys/ioctl.h>

int qorvex_getwinsize(int *cols, int *rows)
{
    struct winsize ws {};
    int result = 0;
    if (ioctl(1, TIOCGWINSZ, &ws) != 0) {
        ws.ws_col = 0;
        ws.ws_row = 0;
        result = 1;
    }
    if (cols)
        *cols = ws.ws_col ? ws.ws_col : 80;
    if (rows)
        *rows = ws.ws_row ? ws.ws_row : 24;
    return result;
}
