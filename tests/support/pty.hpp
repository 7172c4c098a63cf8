// A pseudo-terminal opened by a test, to hand to a command with -F or as standard input,
// and to read back what the command set.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qxt {

struct Pty {
    int master = -1;
    int slave = -1;
    std::string name; // the terminal's path, such as /dev/pts/3

    Pty()
    {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << strerror(errno);
            return;
        }
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        name = ttyname(slave);
    }
    ~Pty()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    termios attrs() const
    {
        termios t{};
        EXPECT_EQ(tcgetattr(slave, &t), 0) << strerror(errno);
        return t;
    }
    void set_attrs(const termios &t) const { EXPECT_EQ(tcsetattr(slave, TCSANOW, &t), 0) << strerror(errno); }
    winsize size() const
    {
        winsize ws{};
        EXPECT_EQ(ioctl(slave, TIOCGWINSZ, &ws), 0) << strerror(errno);
        return ws;
    }
    void set_size(unsigned short rows, unsigned short cols) const
    {
        winsize ws{};
        ws.ws_row = rows;
        ws.ws_col = cols;
        EXPECT_EQ(ioctl(slave, TIOCSWINSZ, &ws), 0) << strerror(errno);
    }
};

} // namespace qxt
