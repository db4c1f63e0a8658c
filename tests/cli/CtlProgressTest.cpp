// The progress line: rewritten in place on a terminal, absent everywhere else.
#include "cli/CtlProgress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace provix {
namespace {

using std::chrono::seconds;

TEST(CtlProgress, IsRewrittenInPlaceOnlyWhenItChangesAndClearedOnce) {
    std::ostringstream err;
    {
        CtlProgress progress(err, true);
        // The second identical Show, with the same counts and seconds, must add nothing to the
        // stream, which the next check proves.
        progress.Show({1, 0, 4}, seconds(2));
        progress.Show({1, 0, 4}, seconds(2));
        EXPECT_EQ(err.str(), "\r\x1b[Kprovixctl: 1 done, 0 failed, 4 total, 2 s");
        // A changed line starts with a carriage return and an erase-to-end-of-line sequence, so it
        // overwrites the previous text in place.
        progress.Show({3, 1, 4}, seconds(9));
        EXPECT_EQ(err.str(),
                  "\r\x1b[Kprovixctl: 1 done, 0 failed, 4 total, 2 s"
                  "\r\x1b[Kprovixctl: 3 done, 1 failed, 4 total, 9 s");
        // Emptying the buffer lets the next check see only what Clear writes; the second Clear
        // adds nothing.
        err.str({});
        progress.Clear();
        progress.Clear();
        EXPECT_EQ(err.str(), "\r\x1b[K");
        err.str({});
    }
    EXPECT_EQ(err.str(), "") << "nothing left to clear at the end";

    std::ostringstream quiet;
    {
        // With the second argument false, neither Show, Clear nor destruction writes anything.
        CtlProgress off(quiet, false);
        off.Show({1, 0, 1}, seconds(1));
        off.Clear();
    }
    EXPECT_EQ(quiet.str(), "");
}

TEST(CtlProgress, BelongsOnATerminalWithoutJsonOrQuiet) {
    // A pseudo-terminal gives a real terminal descriptor even when the test itself runs without
    // one.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    int pipe_ends[2];
    // The pipe's write end stands for redirected output, which is not a terminal.
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);

    const struct {
        int fd;
        bool json;
        bool quiet;
        bool wanted;
    } cases[] = {
        {terminal, false, false, true},      {terminal, true, false, false}, {terminal, false, true, false},
        {pipe_ends[1], false, false, false}, {-1, false, false, false},
    };
    // Only the terminal row with neither json nor quiet expects true; the -1 descriptor expects
    // false.
    for (const auto& c : cases) {
        EXPECT_EQ(WantsProgress(c.fd, c.json, c.quiet), c.wanted)
            << "fd " << c.fd << " json " << c.json << " quiet " << c.quiet;
    }
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    close(terminal);
    close(master);
}

}  // namespace
}  // namespace provix
