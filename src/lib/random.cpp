/*
 * Draws from the C library's shared generator, seeding it once.
 */
#include "lib/random.hpp"
#include "host/host.hpp"

#include <cstdlib>

int qx_rand()
{
    static bool seeded = false;
    // Reseeding within one tick would repeat the same number.
    if (!seeded) {
        srand(TickGetCount());
        seeded = true;
    }
    return rand();
}
