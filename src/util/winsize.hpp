// Terminal size of standard output.
#pragma once

// 0 when the size was read, 1 when not. A 0 column count becomes 80 and a 0 row count 24;
// each is stored where its address is not null.
int qorvex_getwinsize(int *cols, int *rows);
