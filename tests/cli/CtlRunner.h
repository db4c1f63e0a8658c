#pragma once

#include "support/TempFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace provix::test {

struct ProgramRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string FileText(const std::filesystem::path& path) {
    return ReadFile(path);
}

// A program started in the background; its output goes to files in its folder.
struct StartedProgram {
    pid_t pid = -1;
    std::filesystem::path out_path;
    std::filesystem::path err_path;
    std::string problem;  // why it could not start
};

// Starts argv in folder with its output in files named after `name` there. `environment` ("NAME=value"
// each) replaces this process's environment when given.
inline StartedProgram StartProgram(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                                   const std::string& name = ".run",
                                   const std::vector<std::string>* environment = nullptr) {
    StartedProgram started;
    started.out_path = folder / (name + "-out");
    started.err_path = folder / (name + "-err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, started.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, started.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> variables;
    if (environment) {
        for (const std::string& variable : *environment)
            variables.push_back(const_cast<char*>(variable.c_str()));
        variables.push_back(nullptr);
    }
    const int error = posix_spawnp(&started.pid, args[0], &actions, nullptr, args.data(),
                                   environment ? variables.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        started.pid = -1;
        started.problem = "cannot start " + argv[0];
    }
    return started;
}

// Waits for a started program's end and collects its output, removing the files.
inline ProgramRun FinishProgram(const StartedProgram& started) {
    ProgramRun run;
    if (started.pid < 0) {
        run.err = started.problem;
        return run;
    }
    int status = 0;
    waitpid(started.pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = FileText(started.out_path);
    run.err = FileText(started.err_path);
    std::filesystem::remove(started.out_path);
    std::filesystem::remove(started.err_path);
    return run;
}

// Runs argv in folder and collects its output through files there, which are removed afterwards.
// `environment` ("NAME=value" each) replaces this process's environment when given.
inline ProgramRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                             const std::vector<std::string>* environment = nullptr) {
    return FinishProgram(StartProgram(argv, folder, ".run", environment));
}

// LibreOffice's own command, or "" where it is not installed.
inline std::string LibreOfficeProgram() {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/opt/libreoffice/program/"}) {
        const std::string path = std::string(folder) + "soffice";
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// Opens the workbook in LibreOffice and saves it again as .xlsx into out_folder, as an operator's
// edit would; a private profile keeps parallel runs apart. The saved file's path, or "".
inline std::string SaveThroughLibreOffice(const std::filesystem::path& workbook,
                                          const std::filesystem::path& out_folder) {
    const std::string soffice = LibreOfficeProgram();
    if (soffice.empty())
        return {};
    std::filesystem::create_directories(out_folder);
    const ProgramRun run =
        RunProgram({soffice, "-env:UserInstallation=file://" + (out_folder / "profile").string(),
                    "--headless", "--convert-to", "xlsx", "--outdir", out_folder.string(), workbook.string()},
                   out_folder);
    const std::filesystem::path saved = out_folder / workbook.filename();
    return run.status == 0 && std::filesystem::exists(saved) ? saved.string() : std::string();
}

}  // namespace provix::test
