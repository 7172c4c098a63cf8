// Format detection by probing the first header.
#include "cpioread/format.hpp"

namespace {

// The order matters only for speed: no image passes two probes.
constexpr const cpio_ops *formats[] = {&cpio_ops__newc, &cpio_ops__odc, &cpio_ops__bin};

} // namespace

const cpio_ops *cpio_find_ops_for_img__(const uint8_t *image, uint64_t size)
{
    if (!image)
        return nullptr;
    for (const cpio_ops *ops : formats) {
        // A probe reads the magic only, but an image too short for one header is not an archive.
        if (size >= cpio_header_len__(ops) && ops->probe(image))
            return ops;
    }
    return nullptr;
}

uint64_t cpio_header_len__(const cpio_ops *ops)
{
    return ops == &cpio_ops__newc ? CPIO_NEWC_HDR : ops == &cpio_ops__odc ? CPIO_ODC_HDR : CPIO_BIN_HDR;
}
