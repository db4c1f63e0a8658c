// The sheet program is started while the engine is on an adapter (its packet sockets, the results
// store and the logs open): it must inherit only the standard streams.
#include "DevSim.h"
#include "core/capture/RoleSocket.h"
#include "core/customization/SheetEditor.h"
#include "core/devices/CSqlManagement.h"
#include "core/devices/StoreRecords.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/util/DiagnosticLog.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace provix {
namespace {

namespace fs = std::filesystem;

// The descriptors `ls -l /proc/self/fd` listed, without the one ls itself reads the listing through.
std::set<int> InheritedDescriptors(const std::string& listing) {
    std::set<int> fds;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t arrow = line.find(" -> ");
        // Lines without " -> ", such as the "total" header, name no descriptor.
        if (arrow == std::string::npos) {
            continue;
        }
        const std::string target = line.substr(arrow + 4);
        // The listing of ls's own read of the folder points back at /proc/<pid>/fd, so a target
        // that starts with "/proc/" and ends in "/fd" is left out.
        if (target.rfind("/proc/", 0) == 0 && target.size() > 3 &&
            target.compare(target.size() - 3, 3, "/fd") == 0) {
            continue;
        }
        // The descriptor number is the last space-separated word before the arrow; in "... 10:00 1
        // -> /dev/pts/0" it is 1, and std::stoi throws if that word is not a number.
        const std::size_t name_start = line.rfind(' ', arrow - 1) + 1;
        fds.insert(std::stoi(line.substr(name_start, arrow - name_start)));
    }
    return fds;
}

// Descriptors this test process got inheritable from whatever started it; not Provix's to close.
std::set<int> InheritableAtStart() {
    std::set<int> fds;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        // Descriptors 0 to 2 are left out here and added back by the test, and fcntl returning -1
        // drops a descriptor that is no longer open when checked.
        if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) {
            fds.insert(fd);
        }
    }
    return fds;
}

TEST(SheetEditorNetns, SheetProgramInheritsOnlyTheStandardStreams) {
    // Without a network namespace the test returns at once and checks nothing.
    if (!test::RequireNetns()) {
        return;
    }
    std::set<int> expected = InheritableAtStart();
    expected.insert({0, 1, 2});
    const test::TempFolder temp("provix-sheet-fds");
    const fs::path folder = temp.Root();
    const fs::path script = folder / "list-fds.sh";
    // The script writes its listing next to the sheet, so %f decides where the test reads it back.
    std::ofstream(script) << "ls -l /proc/self/fd > \"$1.fds\"\n";
    std::ofstream(folder / "Setting.ini") << "[Program]\nSheetEditor=/bin/sh " << script.string() << " %f\n";
    const fs::path sheet = folder / "sheet.xlsx";
    std::ofstream(sheet) << "not read";

    // The store and the diagnostic log are opened before the editor starts, so their descriptors
    // are open at that moment.
    CSqlManagement store((folder / "data.db").string());
    ASSERT_TRUE(store.IsOpen());
    SetDiagnosticLogPath((folder / "provix.log").string());
    WriteDiagnostic(kDiagnosticError, "test", 1, "the diagnostic log is open");
    {
        StoreRecords records(store, folder.string() + "/");
        AcTransmitManage engine(records);
        const AdapterCheck adapter = CheckCaptureAdapter(test::TestAdapter());
        ASSERT_TRUE(adapter.Passed()) << adapter.refusal;
        engine.SetAdapter(adapter.mac, test::TestAdapter());
        ASSERT_TRUE(engine.Init()) << engine.LastCaptureError().message;
        // Init and one discover leave the engine's packet sockets open while the editor is
        // started.
        ASSERT_TRUE(engine.SendDiscover()) << engine.LastCaptureError().message;

        CSheetEditorProcess process;
        XdgFolders nowhere;
        const Problem started = StartSheetEditor(sheet.string(), folder.string() + "/", nowhere, process);
        ASSERT_TRUE(started.Passed()) << started.detail;
        // A status of 0 means the script ran to its end, so the listing file is complete before it
        // is read.
        EXPECT_EQ(process.Wait(), 0);
    }
    std::ifstream in(sheet.string() + ".fds");
    const std::string listing{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(InheritedDescriptors(listing), expected) << listing;
}

}  // namespace
}  // namespace provix
