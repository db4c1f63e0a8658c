// The real desktop program as an ordinary user without any capability: it scans through a copy of
// the capture helper beside it and shows the devices in its grid. The screenshot build of the
// program drives the window, so that nothing needs a hand on the mouse.
#include "DevSim.h"
#include "ProgramCopy.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace provix {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNobody = "65534";
constexpr int kDevices = 6;

int StoredDevices(const fs::path& database) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM ap_info", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

TEST(ProgramHelperNetns, OrdinaryUserScansToTheGridThroughTheHelper) {
    if (!test::RequireNetns()) {
        return;
    }
    test::DevSim sim;
    ASSERT_TRUE(sim.Start({"--devices", std::to_string(kDevices)}));
    test::ProgramCopy program("provix-screenshots");
    ASSERT_TRUE(program.Ready());
    const fs::path helper = program.folder / "provix-capture";
    fs::copy_file(fs::path(PROVIX_STAGE_DIR) / "provix-capture", helper);
    const fs::path pictures = program.root / "pictures";
    fs::create_directories(pictures);
    // The program writes its store, logs and pictures as that user; the helper stays root's.
    const std::string owner = std::string(kNobody) + ":" + kNobody;
    for (const fs::path& p : {program.root, program.folder, program.root / "run", pictures}) {
        ASSERT_EQ(std::system(("chown -R " + owner + " " + p.string()).c_str()), 0);
    }
    ASSERT_EQ(::chown(helper.c_str(), 0, 0), 0);
    fs::permissions(helper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(std::system(("setcap cap_net_raw,cap_net_admin+ep " + helper.string()).c_str()), 0);

    // The screenshot tour scans on the lab's adapter, the only one it must see: as in the lab, the
    // program gets a namespace of its own into which the adapter end of the pair is moved. Its
    // picture of the devices screen comes once the scan has put its devices in the grid.
    const std::string adapter = test::TestAdapter();
    const std::string wait_for_adapter = "ip link set lo up; until ip link show " + adapter +
                                         " >/dev/null 2>&1; do sleep 0.05; done; ip link set " + adapter +
                                         " up; exec setpriv --reuid=65534 --regid=65534 --clear-groups "
                                         "--inh-caps=-all -- \"$@\"";
    program.Start({"unshare", "--net", "--", "sh", "-c", wait_for_adapter, "sh"},
                  {"PROVIX_SCREENSHOTS=" + pictures.string()});
    const std::string own_namespace = fs::read_symlink("/proc/self/ns/net").string();
    const fs::path program_namespace = "/proc/" + std::to_string(program.Pid()) + "/ns/net";
    ASSERT_TRUE(program.WaitFor(
        [&] {
            std::error_code ec;
            return fs::read_symlink(program_namespace, ec).string() != own_namespace;
        },
        std::chrono::seconds(10)));
    ASSERT_EQ(std::system(("ip link set " + adapter + " netns " + std::to_string(program.Pid())).c_str()), 0);
    const bool shown =
        program.WaitFor([&] { return program.Output().find("devices-screen.png") != std::string::npos; },
                        std::chrono::seconds(90));
    EXPECT_TRUE(shown) << program.Output();
    EXPECT_EQ(program.Output().find("the scan did not start"), std::string::npos) << program.Output();
    EXPECT_TRUE(fs::exists(pictures / "devices-screen.png"));
    EXPECT_EQ(StoredDevices(program.folder / "data.db"), kDevices) << program.Output();
    EXPECT_EQ(
        std::system(("getcap " + (program.folder / program.name).string() + " | grep -q cap_").c_str()) == 0,
        false)
        << "the program itself carries no capability";
}

}  // namespace
}  // namespace provix
