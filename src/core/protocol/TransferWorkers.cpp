/*
 * Runs each transfer worker body on its own std::jthread, filed in `workers` under an increasing
 * id. When a body returns, its wrapper inserts the id into the shared Finished set and notifies.
 * Reap, run under `lock` by Start and StopAll, joins and drops the marked workers of this owner.
 * StopAll takes every worker out, requests stop, waits up to the limit, joins those that marked
 * themselves and detaches the rest. Finished is held by shared_ptr, so a detached wrapper can
 * still mark it after the owner is gone.
 */
#include "core/protocol/TransferWorkers.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace provix {
namespace {

constexpr int kThreadStartAttempts = 5;

}  // namespace

TransferWorkers::TransferWorkers() : finished(std::make_shared<Finished>()) {
    // An empty starter installs the default std::jthread starter.
    SetThreadStarter({});
}

TransferWorkers::~TransferWorkers() {
    StopAll();
}

void TransferWorkers::SetThreadStarter(ThreadStarter new_starter) {
    if (!new_starter) {
        new_starter = [](Body body) { return std::jthread(std::move(body)); };
    }
    std::lock_guard guard(lock);
    starter = std::move(new_starter);
}

bool TransferWorkers::StartThread(const ThreadStarter& starter, std::jthread& thread, const Body& body) {
    for (int attempt = 0; attempt < kThreadStartAttempts; ++attempt) {
        try {
            // `starter` takes its function by value, so each attempt gets its own copy of `body`.
            // Only std::system_error is retried; any other exception leaves the loop.
            thread = starter(body);
            return true;
        } catch (const std::system_error&) {
        }
    }
    return false;
}

void TransferWorkers::Reap() {
    std::vector<std::uint64_t> done;
    {
        // Only this owner's own: a StopAll running meanwhile waits for the marks of the ones it took.
        std::lock_guard guard(finished->lock);
        for (auto it = finished->ids.begin(); it != finished->ids.end();) {
            // Ids not in `workers` belong to workers StopAll already took out; it clears those
            // marks itself.
            if (workers.count(*it) != 0) {
                done.push_back(*it);
                it = finished->ids.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::uint64_t id : done) {
        const auto it = workers.find(id);
        // The body has already returned, so join waits only for the wrapper's last steps.
        it->second.join();
        workers.erase(it);
    }
}

bool TransferWorkers::Start(Body body) {
    std::lock_guard guard(lock);
    Reap();
    const std::uint64_t id = next_id++;
    // The place exists before the thread does, so a started worker is always owned; a worker that
    // ends at once is reaped no earlier than the next call, which waits for this lock.
    std::jthread& thread = workers[id];
    // `mark` holds its own shared_ptr, keeping Finished alive while a detached thread runs.
    auto run = [body = std::move(body), mark = finished, id](std::stop_token token) {
        body(token);
        std::lock_guard finish(mark->lock);
        mark->ids.insert(id);
        mark->changed.notify_all();
    };
    if (StartThread(starter, thread, run)) {
        return true;
    }
    // The empty slot is dropped; its id is not reused.
    workers.erase(id);
    return false;
}

void TransferWorkers::StopAll(std::chrono::milliseconds limit) {
    std::map<std::uint64_t, std::jthread> stopping;
    {
        std::lock_guard guard(lock);
        Reap();
        // Workers started after the swap land in the fresh map and are not waited for here.
        stopping.swap(workers);
    }
    for (auto& [id, thread] : stopping) {
        thread.request_stop();
    }
    const auto all_finished = [&] {
        return std::all_of(stopping.begin(), stopping.end(),
                           [&](const auto& worker) { return finished->ids.count(worker.first) != 0; });
    };
    std::set<std::uint64_t> done;
    {
        std::unique_lock guard(finished->lock);
        finished->changed.wait_until(guard, std::chrono::steady_clock::now() + limit, all_finished);
        for (const auto& worker : stopping) {
            // Clears the marks of this batch; an id marked after the wait ends stays in the set.
            if (finished->ids.erase(worker.first) != 0) {
                done.insert(worker.first);
            }
        }
    }
    for (auto& [id, thread] : stopping) {
        if (done.count(id) != 0) {
            thread.join();
        } else {
            // Destroying a joinable jthread would request stop and join, blocking on a worker past
            // the limit; detaching avoids that.
            thread.detach();
        }
    }
}

}  // namespace provix
