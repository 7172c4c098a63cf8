// Format detection by probing the first header.
#include "cpioread/cpioread.hpp"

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
        uint64_t header_len = static_cast<uint64_t>(reinterpret_cast<const uint8_t *>(ops->get_name(image)) - image);
        if (size >= header_len && ops->probe(image))
            return ops;
    }
    return nullptr;
}
