#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

namespace provix {

// The transfer workers of one engine. Each runs on its own thread, is told to stop through its own
// stop token, and is joined once it has finished; at the end they are stopped together with a
// bounded wait.
class TransferWorkers {
public:
    // Starts a thread; tests replace it to make thread creation fail. It may throw std::system_error
    // as std::jthread's constructor does.
    using ThreadStarter = std::function<std::jthread(std::function<void(std::stop_token)>)>;
    using Body = std::function<void(std::stop_token)>;

    TransferWorkers();
    // Stops what still runs, with the default limit of StopAll.
    ~TransferWorkers();
    TransferWorkers(const TransferWorkers&) = delete;
    TransferWorkers& operator=(const TransferWorkers&) = delete;

    // An empty starter restores the plain std::jthread.
    void SetThreadStarter(ThreadStarter starter);

    // Up to five tries through `starter`; false when none started.
    static bool StartThread(const ThreadStarter& starter, std::jthread& thread, const Body& body);

    // Joins the workers that have finished, then starts `body` as a new one. False when no thread
    // could be started; the body has then not run.
    bool Start(Body body);

    // Asks every worker to stop and waits for them, at most `limit` in all. A worker still busy past
    // the limit is left to finish on its own, so whatever its body holds must be its own.
    void StopAll(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

private:
    // Outlives the owner for workers left to finish on their own.
    struct Finished {
        std::mutex lock;
        std::condition_variable changed;
        std::set<std::uint64_t> ids;
    };

    void Reap();

    ThreadStarter starter;
    std::mutex lock;  // workers, next_id
    std::map<std::uint64_t, std::jthread> workers;
    std::uint64_t next_id = 0;
    const std::shared_ptr<Finished> finished;
};

}  // namespace provix
