// The UI loop of the headless back-end: posts, timers on the virtual clock
// and watched descriptors.

#include "Platform/UI/Headless/CHeadlessClock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "Platform/CMonotonicClock.h"
#include "Platform/CRunLoop.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"

namespace {

// Records each callback's value, the thread it ran on, and its time in whole virtual milliseconds
// since startNs. Posted calls, timers and watches all feed the same lists.
struct Calls {
    std::vector<std::int64_t> values;
    std::vector<pthread_t> threads;
    std::vector<std::uint64_t> times;  // virtual milliseconds since the start
    std::uint64_t startNs = 0;
    static void call(void* self, std::int64_t value) { static_cast<Calls*>(self)->add(value); }
    static void timer(void* self) { static_cast<Calls*>(self)->add(0); }
    static void watch(void* self, int fd) {
        char byte;
        // Reading the byte empties the pipe, so one write leads to one call.
        EXPECT_EQ(read(fd, &byte, 1), 1);
        static_cast<Calls*>(self)->add(fd);
    }
    void add(std::int64_t value) {
        values.push_back(value);
        threads.push_back(pthread_self());
        times.push_back((CMonotonicClock::now() - startNs) / 1000000u);
    }
};

TEST(CHeadlessClock, CallsPostedFromSeveralThreadsRunAtTheNextPumpInPostOrder) {
    CHeadlessPlatform platform;
    CRunLoop* loop = platform.getUILoop();
    Calls calls;
    // Threads one after the other, so that the post order is known.
    for (int t = 0; t < 4; ++t)
        std::thread([&, t] {
            // Thread t posts t*10, t*10+1 and t*10+2, so the expected list can be read directly as
            // post order.
            for (int i = 0; i < 3; ++i) loop->post(&Calls::call, &calls, t * 10 + i);
        }).join();
    loop->post(&Calls::call, &calls, 99);
    // A post does nothing until the loop is pumped.
    EXPECT_TRUE(calls.values.empty());
    platform.pump();
    EXPECT_EQ(calls.values, (std::vector<std::int64_t>{0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32, 99}));
    // Every call runs on the thread that pumps, never on the thread that posted it.
    for (pthread_t thread : calls.threads) EXPECT_TRUE(pthread_equal(thread, pthread_self()));
}

TEST(CHeadlessClock, TimersFireByAdvanceAloneAtTheirTimes) {
    CHeadlessPlatform platform;
    CRunLoop* loop = platform.getUILoop();
    const std::uint64_t start = platform.clock.getStartNs();
    // The virtual clock stands still at its start until advance is called, for both the adjusted
    // and the raw reading.
    EXPECT_EQ(CMonotonicClock::now(), start);
    EXPECT_EQ(CMonotonicClock::nowRaw(), start);
    Calls every33, once;
    every33.startNs = once.startNs = start;
    const CRunLoop::TimerId t = loop->addTimer(33000000, 33000000, &Calls::timer, &every33);
    loop->addTimer(100000000, 0, &Calls::timer, &once);

    // Advancing 100 ms fires the repeating timer at 33, 66 and 99 and the one-shot at 100, each at
    // its exact virtual time.
    platform.advance(100);
    EXPECT_EQ(every33.times, (std::vector<std::uint64_t>{33, 66, 99}));
    EXPECT_EQ(once.times, (std::vector<std::uint64_t>{100}));
    EXPECT_EQ(platform.clock.elapsedNs(), 100000000u);

    // Ten virtual minutes pass at once.
    platform.advance(600000);
    // After 600100 ms in total, the repeating timer has fired floor(600100 / 33) = 18184 times,
    // the last at 600072 ms. The one-shot stays at one call.
    EXPECT_EQ(every33.values.size(), std::size_t(600100 / 33));
    EXPECT_EQ(once.values.size(), 1u);
    loop->removeTimer(t);
}

TEST(CHeadlessClock, WatchedDescriptorsRunWhenReadable) {
    CHeadlessPlatform platform;
    CRunLoop* loop = platform.getUILoop();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Calls calls;
    const CRunLoop::WatchId watch = loop->addWatch(fds[0], &Calls::watch, &calls);
    // With the pipe empty, a pump makes no call.
    platform.pump();
    EXPECT_TRUE(calls.values.empty());
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    platform.pump();
    EXPECT_EQ(calls.values, std::vector<std::int64_t>{fds[0]});
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    // advance also services readable watches, not only timers.
    platform.advance(1);
    EXPECT_EQ(calls.values.size(), 2u);
    loop->removeWatch(watch);
    close(fds[0]);
    close(fds[1]);
}

TEST(CHeadlessClock, TheRealClockComesBackWithTheBackEnd) {
    {
        CHeadlessPlatform platform;
        EXPECT_EQ(CUIPlatform::getCurrent(), &platform);
    }
    // Destroying the back-end clears the current platform and gives the clock source back.
    EXPECT_EQ(CUIPlatform::getCurrent(), nullptr);
    EXPECT_EQ(CMonotonicClock::setSource(nullptr), nullptr) << "the system clocks answer again";
}

}  // namespace
