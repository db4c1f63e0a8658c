// The adapter lock on the loopback adapter: it names its holder to a second taker, whoever that is,
// and is free again once the holder lets go or dies.
#include "core/protocol/AdapterLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace provix {
namespace {

constexpr const char* kAdapter = "lo";

std::string ProgramName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string InUseBy(pid_t pid) {
    return std::string("The adapter ") + kAdapter + " is in use by " + ProgramName(pid) + " (PID " +
           std::to_string(pid) + ")";
}

// A child process that runs `body` and reports one byte back through a pipe; killed when dropped.
class Child {
public:
    template <typename Body>
    explicit Child(Body body) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(ends[0]);
            const char answer = body();
            (void)!write(ends[1], &answer, 1);
            pause();  // holds whatever it took until it is killed
            _exit(0);
        }
        close(ends[1]);
        from_child = ends[0];
    }
    ~Child() { Kill(); }

    char Answer() {
        char answer = 0;
        return read(from_child, &answer, 1) == 1 ? answer : '?';
    }
    void Kill() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (from_child >= 0) {
            close(from_child);
            from_child = -1;
        }
    }
    pid_t Pid() const { return pid; }

private:
    pid_t pid = -1;
    int from_child = -1;
};

// Each test in a network namespace of its own: the loopback adapter's lock is then no other test's
// (nor a real program's on this machine), and the tests may run at the same time.
class AdapterLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int flags = geteuid() == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET;
        if (unshare(flags) != 0) {
            GTEST_SKIP() << "no private network namespace: " << std::strerror(errno);
        }
    }
};

TEST_F(AdapterLockTest, SecondTakerIsToldTheHolderUntilTheLockIsReleased) {
    Result<AdapterLock> first = AdapterLock::Take(kAdapter);
    ASSERT_TRUE(first.Passed()) << first.problem.message;
    ASSERT_TRUE(first.value.IsHeld());

    const Result<AdapterLock> second = AdapterLock::Take(kAdapter);
    EXPECT_FALSE(second.value.IsHeld());
    EXPECT_EQ(second.problem.message, InUseBy(getpid()));
    EXPECT_FALSE(second.problem.fix.empty());

    // A move hands the lock on; only the last owner's release frees it.
    AdapterLock moved = std::move(first.value);
    EXPECT_FALSE(first.value.IsHeld());
    EXPECT_TRUE(moved.IsHeld());
    EXPECT_FALSE(AdapterLock::Take(kAdapter).Passed());
    moved.Release();
    EXPECT_FALSE(moved.IsHeld());

    Result<AdapterLock> again = AdapterLock::Take(kAdapter);
    EXPECT_TRUE(again.Passed()) << again.problem.message;
    EXPECT_TRUE(again.value.IsHeld());
}

TEST_F(AdapterLockTest, RefusalsDoNotWearTheHolderOut) {
    Result<AdapterLock> held = AdapterLock::Take(kAdapter);
    ASSERT_TRUE(held.Passed());
    // Every refused taker leaves a connection the holder never accepts, more than its queue holds:
    // the later ones must still be refused at once instead of waiting for room.
    for (int i = 0; i < 5000; ++i) {
        const Result<AdapterLock> refused = AdapterLock::Take(kAdapter);
        ASSERT_EQ(refused.problem.message.rfind("The adapter lo is in use by ", 0), 0u) << i;
        ASSERT_FALSE(refused.value.IsHeld());
    }
}

TEST_F(AdapterLockTest, HolderThatDiesFreesTheAdapter) {
    Child holder([] {
        static Result<AdapterLock> lock = AdapterLock::Take(kAdapter);
        return lock.value.IsHeld() ? 'y' : 'n';
    });
    ASSERT_EQ(holder.Answer(), 'y');
    EXPECT_EQ(AdapterLock::Take(kAdapter).problem.message, InUseBy(holder.Pid()));

    holder.Kill();  // SIGKILL: nothing of its own runs, the kernel alone lets go
    const Result<AdapterLock> after = AdapterLock::Take(kAdapter);
    EXPECT_TRUE(after.Passed()) << after.problem.message;
    EXPECT_TRUE(after.value.IsHeld());
}

TEST_F(AdapterLockTest, AnotherUserIsToldTheHolderToo) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root and the user nobody";
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    Result<AdapterLock> held = AdapterLock::Take(kAdapter);
    ASSERT_TRUE(held.Passed());
    const std::string expected = InUseBy(getpid());
    Child other([&] {
        if (setgid(gid) != 0 || setuid(uid) != 0) {
            return 'u';
        }
        const Result<AdapterLock> refused = AdapterLock::Take(kAdapter);
        return refused.problem.message == expected && !refused.value.IsHeld() ? 'y' : 'n';
    });
    EXPECT_EQ(other.Answer(), 'y');
}

TEST_F(AdapterLockTest, OtherNetworkNamespaceHasItsOwnAdapters) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private network namespace";
    }
    Result<AdapterLock> held = AdapterLock::Take(kAdapter);
    ASSERT_TRUE(held.Passed());
    Child elsewhere([] {
        if (unshare(CLONE_NEWNET) != 0) {
            return 'u';
        }
        static Result<AdapterLock> lock = AdapterLock::Take(kAdapter);
        return lock.value.IsHeld() ? 'y' : 'n';
    });
    EXPECT_EQ(elsewhere.Answer(), 'y');
}

TEST_F(AdapterLockTest, AdapterThatIsNotThereIsNeitherLockedNorRefused) {
    const Result<AdapterLock> missing = AdapterLock::Take("no-such-adapter");
    EXPECT_TRUE(missing.Passed());
    EXPECT_FALSE(missing.value.IsHeld());
}

TEST_F(AdapterLockTest, UnknownHolderIsStillNamedAsAnotherProgram) {
    EXPECT_EQ(AdapterInUseText("eth1", {"provixctl", 4242}),
              "The adapter eth1 is in use by provixctl (PID 4242)");
    EXPECT_EQ(AdapterInUseText("eth1", {}), "The adapter eth1 is in use by another program");
}

}  // namespace
}  // namespace provix
