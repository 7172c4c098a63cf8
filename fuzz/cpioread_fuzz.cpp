// Arbitrary bytes as a cpio image: init, both walks, finds and both fills must stay inside
// the image (the sanitizers check every read) and agree with one another.
#include "cpioread/cpioread.hpp"

#include <cstdlib>
#include <cstring>

namespace {

// Reads every byte of a range so that the sanitizer sees any that lie outside the image.
unsigned touch(const void *p, size_t n)
{
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<const volatile unsigned char *>(p)[i];
    return sum;
}

void check(bool ok)
{
    if (!ok)
        abort();
}

void fill_extended(const cpioread *h, const cpio_entity *e)
{
    char name[64];
    cpio_entity_ext x{};
    x.namebuf = name;
    x.namebuf_size = sizeof name;
    cpio_entity_ext *r = h->ops->fill_extended_entity(h->cursor, &x, 0);
    check(x.namesize == e->namesize && x.filesize == e->filesize && x.mode == e->mode);
    check(x.data == static_cast<uintptr_t>(e->data - h->cursor));
    check((r != nullptr) == (e->namesize <= sizeof name && strnlen(e->name, e->namesize) < sizeof name));
    if (r)
        check(strlen(name) == strnlen(e->name, e->namesize));
    x.namebuf = nullptr;
    check(h->ops->fill_extended_entity(h->cursor, &x, reinterpret_cast<uintptr_t>(h->cursor)) == &x);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cpioread h;
    if (!cpioread_init(&h, data, size))
        return 0;
    uint64_t walked = 0;
    unsigned sum = 0;
    cpio_entity e;
    for (cpio_entity *p = cpioread_first(&h, &e); p; p = cpioread_next(&h, &e)) {
        ++walked;
        sum += touch(p->name, p->namesize) + touch(p->data, p->filesize);
        fill_extended(&h, p);

        // Whatever the walk shows, find finds (the first entity of that name).
        size_t len = strnlen(p->name, p->namesize);
        if (len > 0 && len + 1 == p->namesize) {
            char *name = static_cast<char *>(malloc(len + 1));
            memcpy(name, p->name, len + 1);
            const uint8_t *cursor = h.cursor;
            cpio_entity found;
            check(cpioread_find(&h, &found, name) == &found);
            check(found.namesize == p->namesize && memcmp(found.name, name, len + 1) == 0);
            check(h.cursor == cursor);
            free(name);
        }
    }
    check(walked == h.entity_count);
    check(cpioread_next(&h, &e) == nullptr);
    cpio_entity none;
    check(cpioread_find(&h, &none, "TRAILER!!!") == nullptr);
    return static_cast<int>(sum & 0);
}
