// Buffered reading of whole lines (of any length, NUL bytes included) or raw chunks from a
// file descriptor. Allocates only its buffer; prints nothing.
#pragma once

#include <cstddef>

// Where the bytes come from instead of the descriptor: read(2)'s contract (bytes, 0 at the
// end, -1 with errno).
using qx_lr_source = long (*)(void *ctx, char *buf, size_t len);

struct qx_linereader {
    int fd;
    char *buf;
    size_t cap; // bytes allocated
    size_t pos; // first byte not yet handed out
    size_t end; // bytes held
    int eof;    // read gave 0
    int err;    // errno of a failed read, else 0
    qx_lr_source source; // null: read `fd`
    void *source_ctx;
    size_t ask; // the next read's size: reads start at a few pages and double up to the
                // buffer, so a command that needs a few lines reads no more than those
};

// 0; -1 when the buffer cannot be allocated. The descriptor stays the caller's.
int qx_lr_open(qx_linereader *r, int fd, size_t bufsize);
// Aims the reader at a new input `fd` read as it is (no source): nothing held, no end or
// error seen, reads small again. The buffer stays.
void qx_lr_aim(qx_linereader *r, int fd);
// Reads once from the reader's source (or descriptor) into `buf`, past its own buffer.
long qx_lr_read(const qx_linereader *r, char *buf, size_t len);
void qx_lr_close(qx_linereader *r);

// The next line, with its '\n' unless it is a last line without one. The bytes stay valid
// until the next call. 1 a line; 0 end of input; -1 read error (r->err); -2 no memory.
int qx_lr_line(qx_linereader *r, const char **line, size_t *len);

// The bytes held, reading more when none are: 1 with *len > 0; 0 end; -1 read error.
// Nothing is consumed; qx_lr_consume says how much was used.
int qx_lr_fill(qx_linereader *r, const char **data, size_t *len);
void qx_lr_consume(qx_linereader *r, size_t n);

// read(2) retried after EINTR, and after EAGAIN once the descriptor is readable: bytes read,
// 0 at end, -1 on error.
long qx_read_some(int fd, char *buf, size_t len);
