// Helpers for the byte-tool tests (dd, hd, cmp, tee, seq): shell pipelines around the built
// qorvex, and reproducible binary data.
#pragma once

#include "qx_test.hpp"

#include <cstdint>
#include <string>

namespace qxt {

// Runs `script` with /bin/sh -c; "$QX" in it is the built qorvex. Used where a test needs
// a pipe with pauses (short reads), a umask, or a second program.
inline Result sh(const std::string &script, const std::string &in = "", const std::string &cwd = "")
{
    Proc p;
    p.exe = "/bin/sh";
    p.argv0 = std::string("sh"); // moved in: GCC 12 warns (falsely) about assigning the literal
    p.args = {"-c", script};
    p.in = in;
    p.cwd = cwd;
    p.env = {{"QX", std::string(qorvex_path())}};
    return run(p);
}

// `n` bytes of a fixed pseudo-random sequence (every byte value occurs, newlines included).
inline std::string noise(size_t n, uint32_t seed = 1)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 23);
    }
    return s;
}

} // namespace qxt
