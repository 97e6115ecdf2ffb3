// The run-loop driver while other threads post calls and add and remove
// timers, checks and watches: every call reaches the host's thread and the
// host is called on its own thread only. Built into the ThreadSanitizer
// program, where an unsynchronised access fails the test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/CRunLoop.h"
#include "Platform/VST3/CHostRunLoopDriver.h"
#include "Platform/VST3/RecordingRunLoop.h"

namespace {

struct Count {
    std::atomic<int> runs{0};
    static void call(void* self, std::int64_t) { ++static_cast<Count*>(self)->runs; }
    static void tick(void* self) { ++static_cast<Count*>(self)->runs; }
    static void watch(void*, int) {}
};

TEST(CHostRunLoopDriverConcurrency, WorkersChangeTheLoopWhileTheHostRunsIt) {
    vst3test::RecordingRunLoop host;
    CHostRunLoopDriver driver;
    driver.attach(&host);
    CRunLoop* loop = driver.getLoop();
    Count posted, ticked;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);

    constexpr int kWorkers = 3;
    constexpr int kRounds = 300;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                loop->post(&Count::call, &posted, i);
                const CRunLoop::TimerId timer = loop->addTimer(100000, 1000000, &Count::tick, &ticked);
                const CRunLoop::CheckId check = loop->addCheck(2000000, &Count::tick, &ticked);
                std::this_thread::yield();
                loop->removeCheck(check);
                loop->removeTimer(timer);
            }
            ++finished;
        });
    // The host's loop on this thread, with a watch that comes and goes.
    CRunLoop::WatchId watch = 0;
    for (int turn = 0; finished.load() < kWorkers; ++turn) {
        if (turn % 50 == 0) {
            loop->removeWatch(watch);
            watch = turn % 100 == 0 ? loop->addWatch(fds[0], &Count::watch, nullptr) : 0;
        }
        host.runReadyDescriptors();
        host.fireTimers();
        std::this_thread::yield();
    }
    for (std::thread& worker : workers) worker.join();
    loop->removeWatch(watch);
    host.runReadyDescriptors();
    EXPECT_EQ(posted.runs.load(), kWorkers * kRounds);
    EXPECT_TRUE(host.timers.empty());
    EXPECT_EQ(host.events.size(), 1u) << "the wake-up descriptor only";
    driver.detach();
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.allCallsOn(pthread_self()));
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
