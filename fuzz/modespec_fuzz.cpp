// Mode texts through chmod's compiler: a result decides only permission bits, sets only bits
// it decides, and applying it never yields set-ID or sticky bits.
#include "lib/modespec.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    qx_mode_change change{0xdeadbeef, 0xdeadbeef};
    qx_mode_error e = qx_mode_compile(text.c_str(), &change);
    if (e != qx_mode_error::none) {
        if (change.set != 0xdeadbeef || change.affected != 0xdeadbeef)
            abort(); // written although it failed
        return 0;
    }
    if ((change.affected & ~0777u) || (change.set & ~change.affected))
        abort();
    for (uint32_t mode : {0u, 0777u, 07777u, 0100644u, 04755u})
        if (qx_mode_apply(change, mode) & ~0777u)
            abort();
    return 0;
}
