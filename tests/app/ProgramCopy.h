#pragma once

#include "support/TempFolder.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace provix::test {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
    return ReadFile(path);
}

// A copy of the ready-to-run folder below a temporary folder, and the program started in it.
class ProgramCopy {
public:
    ProgramCopy() {
        folder = root / "provix";
        const fs::path stage = PROVIX_STAGE_DIR;
        fs::create_directories(folder);
        fs::copy_file(stage / "provix", folder / "provix");
        for (const char* item : {"Setting.ini", "Skin", "Languages", "IniTemplate"})
            fs::copy(stage / item, folder / item, fs::copy_options::recursive);
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
    }

    ~ProgramCopy() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    bool Ready() const { return !root.empty(); }

    // Replaces the file (or every file of the folder) by a FIFO that nobody ever writes.
    void MakeFifo(const fs::path& relative) {
        const fs::path target = folder / relative;
        std::vector<fs::path> files;
        if (fs::is_directory(target)) {
            for (const auto& entry : fs::directory_iterator(target))
                files.push_back(entry.path());
        } else {
            files.push_back(target);
        }
        for (const fs::path& file : files) {
            fs::remove(file);
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0) << file;
        }
    }

    // Starts the program on the offscreen platform. As root it runs in a network namespace of
    // its own, so its adapter list never touches this machine's interfaces, unless `prefix` (a
    // command it is started through) is given: the test's namespace is then already a private one.
    void Start(const std::vector<std::string>& prefix = {}, const std::vector<std::string>& extra_env = {}) {
        const std::string program = (folder / "provix").string();
        std::vector<std::string> args = prefix;
        if (prefix.empty() && geteuid() == 0)
            args = {"unshare", "--net", "--"};
        args.push_back(program);
        std::vector<std::string> env_text = {
            "XDG_RUNTIME_DIR=" + (root / "run").string(), "HOME=" + root.string(),
            "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "ASAN_OPTIONS=detect_leaks=0"};
        env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
        const std::string output = (root / "output.txt").string();
        const std::string work = folder.string();
        pid = fork();
        if (pid == 0) {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || chdir(work.c_str()) != 0)
                _exit(126);
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (std::string& e : env_text)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }

    // Whether cond came true before the time was up; false at once when the program ended.
    bool WaitFor(const std::function<bool()>& cond, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (cond())
                return true;
            if (Ended())
                return cond();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    bool Ended() {
        if (pid <= 0)
            return true;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return true;
        }
        return false;
    }

    // The program's exit status after it ended by itself, or -1 (killed after the time limit, or
    // ended by a signal).
    int WaitForExit(std::chrono::seconds limit) {
        if (!WaitFor([this] { return Ended(); }, limit)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool DatabaseExists() const { return fs::exists(folder / "data.db"); }
    std::string Output() const { return ReadText(root / "output.txt"); }
    std::string DiagnosticLog() const { return ReadText(folder / "provix.log"); }
    void Signal(int number) const { kill(pid, number); }
    pid_t Pid() const { return pid; }

    TempFolder temp{"provix-program"};
    fs::path root = temp.Root();
    fs::path folder;

private:
    pid_t pid = -1;
    int status = 0;
};

}  // namespace provix::test
