#pragma once

#include <string>
#include <unistd.h>
#include <vector>

namespace provix::test {

// In a forked child: becomes the program argv names (looked up on PATH), or exits 127.
[[noreturn]] inline void ExecArgv(std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (std::string& a : argv) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    _exit(127);
}

}  // namespace provix::test
