// Default allocator of the containers.
#include "lib/alloc.hpp"

#include <cstdlib>

void *wrap_malloc(void *, size_t bytes)
{
    return malloc(bytes);
}

void wrap_free(void *, void *block)
{
    free(block);
}
