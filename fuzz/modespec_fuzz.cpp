// Mode texts through chmod's compiler: a failure writes nothing; a result sets only bits it
// decides, and applying it never yields bits beyond the permission and special bits, nor
// changes a bit it does not decide.
#include "lib/modespec.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    qx_mode_change change{nullptr, 0xdeadbeef, 0xdeadbeef, 0, 0, false};
    qx_mode_error e = qx_mode_compile(text.c_str(), &change);
    if (e != qx_mode_error::none) {
        if (change.set != 0xdeadbeef || change.affected != 0xdeadbeef)
            abort(); // written although it failed
        return 0;
    }
    if ((change.affected & ~07777u) || (change.set & ~change.affected))
        abort();
    for (uint32_t mode : {0u, 0777u, 07777u, 0100644u, 04755u, 040000u, 047777u, 042755u}) {
        uint32_t now = qx_mode_apply(change, mode);
        if (now & ~07777u)
            abort();
        uint32_t kept = ~change.affected & 07777u;
        if ((now & kept) != (mode & kept))
            abort();
    }
    return 0;
}
