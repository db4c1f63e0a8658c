#include "app/InstanceWaker.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>

#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace provix {
namespace {

int OpenDescriptors() {
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder))
            ++count;
        closedir(folder);
    }
    return count;
}

// Runs the event loop until `done` holds or a few seconds pass.
bool SpinUntil(const std::function<bool()>& done, int limit_ms = 5000) {
    const QDeadlineTimer until(limit_ms);
    while (!done() && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

struct WakerFixture : ::testing::Test {
    test::TempFolder folder;
    QString path = QString::fromStdString(folder / "Olvar_Provix.wake");
    InstanceWaker waker;
    int wakes = 0;

    void SetUp() override {
        ASSERT_TRUE(waker.Listen(path));
        QObject::connect(&waker, &InstanceWaker::WakeRequested, [this] { ++wakes; });
    }
    std::unique_ptr<QLocalSocket> Connect() {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(path);
        return socket;
    }
};

TEST_F(WakerFixture, IdleConnectionsHoldNoDescriptorsAndAWakeStillComes) {
    const int before = OpenDescriptors();
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 300; ++i)
        idle.push_back(Connect());
    // Every idle connection but the one being served is closed by the window's side.
    const auto closed = [&] {
        int n = 0;
        for (const auto& socket : idle)
            n += socket->state() == QLocalSocket::UnconnectedState;
        return n;
    };
    ASSERT_TRUE(SpinUntil([&] { return closed() >= 299; })) << closed() << " of 300 closed";
    // 300 client ends, and on the window's side the listening socket and one served connection.
    EXPECT_LE(OpenDescriptors() - before, 300 + 1);

    // The one served stays no longer than the read deadline.
    ASSERT_TRUE(SpinUntil([&] { return closed() == 300; }, InstanceWaker::kReadDeadlineMs + 3000));
    idle.clear();

    auto second_start = Connect();
    ASSERT_TRUE(SpinUntil([&] { return second_start->state() == QLocalSocket::ConnectedState; }));
    second_start->write("wake\n");
    ASSERT_TRUE(SpinUntil([&] { return wakes == 1; }));
    EXPECT_TRUE(SpinUntil([&] { return second_start->state() == QLocalSocket::UnconnectedState; }));
}

TEST_F(WakerFixture, OnlyTheWakeRequestWakes) {
    const char* requests[] = {"hello\n", "wak", "", "wake\n"};
    for (const char* request : requests) {
        auto peer = Connect();
        ASSERT_TRUE(SpinUntil([&] { return peer->state() == QLocalSocket::ConnectedState; }));
        if (*request)
            peer->write(request);
        // Each connection ends, by its answer or by the deadline, before the next is served.
        ASSERT_TRUE(SpinUntil([&] { return peer->state() == QLocalSocket::UnconnectedState; },
                              InstanceWaker::kReadDeadlineMs + 3000))
            << request;
    }
    EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace provix
