// Set-id copies of qorvex for the tests of rights: owned by root, run as the unprivileged user.
#pragma once

#include "qx_test.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qxt {

// Copies qorvex to `path` (its name must contain "qorvex") with `mode` (04755, 02755 ...).
// Empty when a set-id program there runs with its owner's rights, else why it does not (the
// caller skips): a nosuid mount, no_new_privs, not root.
inline std::string setid_copy(const std::string &path, unsigned mode)
{
    if (!is_root())
        return "needs root for a set-id copy owned by root";
    write_file(path, read_file(qorvex_path()), 0700);
    if (chown(path.c_str(), 0, 0) != 0 || chmod(path.c_str(), mode) != 0)
        return "cannot make " + path + " set-id";
    // The system's id, made set-user-ID beside it, shows whether the kernel honours the bit.
    std::string probe = path + ".probe";
    const char *id = access("/usr/bin/id", X_OK) == 0 ? "/usr/bin/id" : "/bin/id";
    write_file(probe, read_file(id), 04755);
    Proc p;
    p.exe = probe;
    p.argv0 = "id";
    p.args = {"-u"};
    p.as_uid = 65534;
    Result r = run(p);
    unlink(probe.c_str());
    if (r.out != "0\n")
        return "set-user-ID takes no effect in " + path + " (nosuid mount or no_new_privs): id -u gave '" + r.out + "'";
    return "";
}

} // namespace qxt
