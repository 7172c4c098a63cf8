// Fast scans for one byte value (the newline) over buffers, 64 bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Number of bytes equal to `c` in data[0, len).
uint64_t qx_count_byte(const char *data, size_t len, unsigned char c);

// Address just past the n-th byte equal to `c` (n >= 1), scanning forward; null when there
// are fewer, with *seen set to how many there were.
const char *qx_find_nth_byte(const char *data, size_t len, unsigned char c, uint64_t n, uint64_t *seen);

// Address of the n-th byte equal to `c` counted from the end (n >= 1); null when there are
// fewer, with *seen set to how many there were.
const char *qx_rfind_nth_byte(const char *data, size_t len, unsigned char c, uint64_t n, uint64_t *seen);

// Bit i set when data[i] == c, for the 64 bytes at `data`.
uint64_t qx_byte_mask64(const char *data, unsigned char c);
