// One station per master sheet: a second one refused at once with the holder named, and a station
// killed with SIGKILL never leaves the sheet locked.
#include "core/station/StationState.h"
#include "support/TempFolder.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace provix {
namespace {

using test::TempFolder;

// Taken: no problem and the lock held. Refused: a problem and nothing held.
testing::AssertionResult Taken(const Result<StationLock>& lock) {
    if (lock.Passed() && lock.value.IsHeld())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not taken: " << lock.problem.message;
}

bool Refused(const Result<StationLock>& lock) {
    return !lock.Passed() && !lock.value.IsHeld();
}

std::string OurHolder() {
    return std::string(program_invocation_short_name) + " station (PID " + std::to_string(::getpid()) +
           ", user ";
}

TEST(StationLock, ASecondTakeIsRefusedWithTheHolderNamed) {
    TempFolder folder("provix-station");
    const std::string sheet = folder / "MASTER.xlsx";
    // A dead holder's words, longer than ours: none of them may stay behind.
    test::WriteFile(sheet + ".station.lock",
                    "someone else station (PID 1, user nobody, since 2000-01-01 00:00:00)\nand more\n");

    Result<StationLock> first = StationLock::Take(sheet);
    ASSERT_TRUE(Taken(first));
    const std::string written = test::ReadFile(sheet + ".station.lock");
    EXPECT_EQ(written.rfind(OurHolder(), 0), 0u) << written;
    EXPECT_EQ(written.find('\n'), written.size() - 1) << written;

    // flock belongs to the open file, so a second open in this same process is refused too.
    StationLock held = std::move(first.value);
    const Result<StationLock> second = StationLock::Take(sheet);
    EXPECT_TRUE(Refused(second));
    EXPECT_EQ(second.problem.message,
              "the master sheet " + sheet + " is in use by " + written.substr(0, written.size() - 1));
    EXPECT_EQ(second.problem.where, sheet);

    held = StationLock();
    EXPECT_TRUE(Taken(StationLock::Take(sheet)));
}

TEST(StationLock, IsFreeOnceItsHolderIsKilled) {
    TempFolder folder("provix-station");
    const std::string sheet = folder / "MASTER.xlsx";
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Result<StationLock> lock = StationLock::Take(sheet);
        const char held = lock.value.IsHeld() ? '1' : '0';
        if (::write(ready[1], &held, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    // Killed however the test ends, so no holder outlives it.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reaper{child};
    ::close(ready[1]);
    char held = 0;
    const ssize_t got = ::read(ready[0], &held, 1);
    ::close(ready[0]);
    ASSERT_EQ(got, 1);
    ASSERT_EQ(held, '1');

    const Result<StationLock> refused = StationLock::Take(sheet);
    EXPECT_TRUE(Refused(refused));
    EXPECT_NE(refused.problem.message.find("(PID " + std::to_string(child) + ", user "), std::string::npos)
        << refused.problem.message;

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    reaper.pid = 0;
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(Taken(StationLock::Take(sheet)));
}

TEST(StationLock, NoFolderNoLock) {
    TempFolder folder("provix-station");
    const std::string sheet = folder / "missing/MASTER.xlsx";
    const Result<StationLock> lock = StationLock::Take(sheet);
    EXPECT_TRUE(Refused(lock));
    EXPECT_NE(lock.problem.message.find(sheet + ".station.lock: No such file"), std::string::npos)
        << lock.problem.message;
}

}  // namespace
}  // namespace provix
