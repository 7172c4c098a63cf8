// Test helpers for the text filters: running qorvex inside a shell command line.
#pragma once

#include "qx_test.hpp"

#include <string>

namespace qxt {

// `sh -c SCRIPT` where "QX" in the script stands for the quoted path of the built qorvex,
// for pipelines, redirections and stream merging the plain runner does not offer.
inline Proc shell(const std::string &script)
{
    std::string text;
    for (size_t i = 0; i < script.size(); ++i) {
        if (script.compare(i, 2, "QX") == 0) {
            text += std::string("\"") + qorvex_path() + "\"";
            ++i;
        } else {
            text += script[i];
        }
    }
    Proc p;
    p.exe = "/bin/sh";
    p.argv0 = "sh";
    p.args = {"-c", text};
    return p;
}

} // namespace qxt
