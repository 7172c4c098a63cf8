// Mounts for the tests of df, umount and format: tmpfs of known size and ext4 images on loop
// devices, all inside a test's temporary directory and always taken down again.
#pragma once

#include "bytetools.hpp"
#include "fstree.hpp" // mount_tmpfs
#include "qx_test.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qxt {

struct MountLine {
    std::string point, type, source;
    unsigned major = 0, minor = 0;
};

// The mount table now (or as saved in `file`), mountinfo's escapes decoded.
inline std::vector<MountLine> mount_table(const std::string &file = "/proc/self/mountinfo")
{
    std::vector<MountLine> out;
    std::ifstream f(file);
    std::string line;
    auto decode = [](const std::string &s) {
        std::string o;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 3 < s.size()) {
                o += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                o += s[i];
            }
        }
        return o;
    };
    while (std::getline(f, line)) {
        std::istringstream ls(line);
        std::string id, parent, majmin, root, point, opts, field;
        ls >> id >> parent >> majmin >> root >> point >> opts;
        while (ls >> field && field != "-") {
        }
        MountLine m;
        ls >> m.type >> m.source;
        m.point = decode(point);
        sscanf(majmin.c_str(), "%u:%u", &m.major, &m.minor);
        out.push_back(m);
    }
    return out;
}

// Mount points at or below `dir`, in the table's order.
inline std::vector<std::string> mounts_below(const std::string &dir)
{
    std::vector<std::string> out;
    for (const MountLine &m : mount_table())
        if (m.point == dir || m.point.compare(0, dir.size() + 1, dir + "/") == 0)
            out.push_back(m.point);
    return out;
}

inline bool is_mounted(const std::string &point)
{
    for (const MountLine &m : mount_table())
        if (m.point == point)
            return true;
    return false;
}

// Type of the topmost mount at `point`, or "".
inline std::string type_at(const std::string &point)
{
    std::string type;
    for (const MountLine &m : mount_table())
        if (m.point == point)
            type = m.type;
    return type;
}

// An ext4 (or `type`) image of `mib` MiB on a loop device; with `type` "" the image keeps the
// bytes it has. The destructor unmounts whatever is mounted from the device and detaches it,
// also when the test failed half-way.
class LoopImage {
public:
    LoopImage(const std::string &image, int mib, const std::string &type = "ext4")
    {
        missing = missing_tool({"losetup", "truncate"});
        if (missing.empty() && !type.empty())
            missing = missing_tool({("mkfs." + type).c_str()});
        if (!missing.empty())
            return;
        // Two tests may reach for the same free loop device at once: the loser tries again.
        std::string mkfs = type.empty() ? "" : " && mkfs." + type + " -q -F '" + image + "'";
        Result r = sh("truncate -s " + std::to_string(mib) + "M '" + image + "'" + mkfs +
                      " && for i in 1 2 3 4 5 6 7 8; do losetup -f --show '" + image +
                      "' && exit 0; sleep 0.2; done; exit 1");
        if (r.status == 0 && r.out.size() > 1)
            dev = r.out.substr(0, r.out.size() - 1);
        else
            error = r.err;
    }
    ~LoopImage()
    {
        if (dev.empty())
            return;
        struct stat st;
        if (stat(dev.c_str(), &st) == 0) {
            std::vector<MountLine> table = mount_table();
            for (auto it = table.rbegin(); it != table.rend(); ++it)
                if (it->major == major(st.st_rdev) && it->minor == minor(st.st_rdev))
                    umount2(it->point.c_str(), MNT_DETACH);
        }
        sh("losetup -d '" + dev + "'");
    }
    LoopImage(const LoopImage &) = delete;
    LoopImage &operator=(const LoopImage &) = delete;

    // Kernel name of the device ("loop3").
    std::string name() const { return dev.substr(dev.rfind('/') + 1); }

    // Why there is no device, as a skip says it.
    std::string skip_reason() const { return missing.empty() ? "no loop device: " + error : "missing tool: " + missing; }

    std::string dev;     // "/dev/loop3", empty when it could not be made
    std::string error;   // why not
    std::string missing; // a program it needs that is not there
};

} // namespace qxt
