// The run loop of the host's main thread driven from a host's IRunLoop:
// what is registered with the host and when, what the host's call-backs
// run, and that the host is called on its own thread only.

#include "Platform/VST3/CHostRunLoopDriver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/CMonotonicClock.h"
#include "Platform/CRunLoop.h"
#include "Platform/VST3/RecordingRunLoop.h"

namespace {

using vst3test::RecordingRunLoop;

std::atomic<std::uint64_t> gNow{0};
std::uint64_t fakeNow() { return gNow.load(); }

// Counts the calls of one callback kind.
struct Counter {
    int runs = 0;
    std::vector<pthread_t> threads;
    static void call(void* self, std::int64_t) { static_cast<Counter*>(self)->hit(); }
    static void timer(void* self) { static_cast<Counter*>(self)->hit(); }
    static void watch(void* self, int) { static_cast<Counter*>(self)->hit(); }
    void hit() {
        ++runs;
        threads.push_back(pthread_self());
    }
};

// A call that posts the next one until left runs out; the timer procedure
// posts the first (a tick delivered by a posted call whose handler asks
// for a paint, another posted call).
struct Chain {
    CRunLoop* loop = nullptr;
    int left = 0;
    int runs = 0;
    static void call(void* self, std::int64_t) {
        auto* chain = static_cast<Chain*>(self);
        ++chain->runs;
        if (--chain->left > 0) chain->loop->post(&Chain::call, chain, 0);
    }
    static void timer(void* self) {
        auto* chain = static_cast<Chain*>(self);
        chain->loop->post(&Chain::call, chain, 0);
    }
};

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    int readEnd() const { return fds[0]; }
    void signal() const { EXPECT_EQ(write(fds[1], "x", 1), 1); }
};

class CHostRunLoopDriverTest : public testing::Test {
protected:
    void SetUp() override {
        previousClock = CMonotonicClock::setSource(&fakeNow);
        gNow = 1000000000000ull;
        loop = CRunLoop::acquireCurrent();
        loop->pump();
    }
    void TearDown() override {
        loop->pump();
        EXPECT_EQ(loop->watchCount(), 0);
        EXPECT_EQ(loop->checkCount(), 0);
        loop->release();
        CMonotonicClock::setSource(previousClock);
    }
    static void advanceMs(std::uint64_t ms) { gNow += ms * 1000000ull; }

    CMonotonicClock::Source previousClock = nullptr;
    CRunLoop* loop = nullptr;
    RecordingRunLoop host;
};

TEST_F(CHostRunLoopDriverTest, RegistersOnAttachAndLeavesNothingAfterDetach) {
    Pipe pipe;
    Counter watched, timed;
    const CRunLoop::WatchId watch = loop->addWatch(pipe.readEnd(), &Counter::watch, &watched);
    const CRunLoop::TimerId timer = loop->addTimer(40000000, 40000000, &Counter::timer, &timed);
    {
        CHostRunLoopDriver driver;
        driver.attach(&host);
        EXPECT_EQ(driver.getLoop(), loop);
        EXPECT_TRUE(driver.isHostDriven());
        // The wake-up descriptor and the watch, each once, and one timer of
        // the loop's period.
        EXPECT_EQ(host.events.size(), 2u);
        EXPECT_TRUE(host.hasDescriptor(loop->getWakeFd()));
        EXPECT_TRUE(host.hasDescriptor(pipe.readEnd()));
        EXPECT_EQ(host.timerMs(), 40u);
        EXPECT_GT(host.refs, 1u) << "the driver's own references";

        // The object that gave the loop goes first (a frame cleared before
        // "removed"): the driver still unregisters with its own reference.
        host.release();
        driver.detach();
        EXPECT_TRUE(host.events.empty());
        EXPECT_TRUE(host.timers.empty());
        EXPECT_EQ(host.refs, 0u);
    }
    host.refs = 1;
    EXPECT_EQ(host.callsOfKind('E'), host.callsOfKind('e'));
    EXPECT_EQ(host.callsOfKind('T'), host.callsOfKind('t'));
    loop->removeWatch(watch);
    loop->removeTimer(timer);
}

TEST_F(CHostRunLoopDriverTest, DescriptorAndTimerCallbacksPumpTheLoop) {
    CHostRunLoopDriver driver;
    driver.attach(&host);
    Counter posted, timed, checked, watched;
    Pipe pipe;

    // A post from another thread makes the wake-up descriptor readable; its
    // call-back runs the call on the host's thread.
    std::thread([&] { loop->post(&Counter::call, &posted, 0); }).join();
    EXPECT_EQ(host.runReadyDescriptors(), 1);
    ASSERT_EQ(posted.runs, 1);
    EXPECT_TRUE(pthread_equal(posted.threads[0], pthread_self()));
    EXPECT_EQ(host.runReadyDescriptors(), 0) << "the pump emptied the wake-up descriptor";

    // A watched descriptor runs its watch when the host sees it readable.
    const CRunLoop::WatchId watch = loop->addWatch(pipe.readEnd(), &Counter::watch, &watched);
    host.runReadyDescriptors();
    EXPECT_EQ(watched.runs, 0);
    pipe.signal();
    host.runReadyDescriptors();
    EXPECT_EQ(watched.runs, 1);

    // The timer call-back only checks until a timer is due.
    const CRunLoop::TimerId timer = loop->addTimer(30000000, 30000000, &Counter::timer, &timed);
    const CRunLoop::CheckId check = loop->addCheck(50000000, &Counter::timer, &checked);
    EXPECT_EQ(host.timerMs(), 30u);
    host.fireTimers();
    EXPECT_EQ(timed.runs, 0);
    EXPECT_EQ(checked.runs, 1);
    advanceMs(30);
    host.fireTimers();
    EXPECT_EQ(timed.runs, 1);
    EXPECT_EQ(checked.runs, 2);

    loop->removeWatch(watch);
    loop->removeTimer(timer);
    loop->removeCheck(check);
    EXPECT_EQ(host.events.size(), 1u) << "the watch left the host at once";
    EXPECT_TRUE(host.timers.empty());
}

// What the calls of a call-back post runs in that call-back, not in a
// wake-up of its own; calls that keep posting do not hold the host.
TEST_F(CHostRunLoopDriverTest, CallsPostedByTheCallsOfACallbackRunInIt) {
    CHostRunLoopDriver driver;
    driver.attach(&host);
    Chain chain{loop, 2};
    const CRunLoop::TimerId timer = loop->addTimer(30000000, 30000000, &Chain::timer, &chain);
    advanceMs(30);
    host.fireTimers();
    EXPECT_EQ(chain.runs, 2) << "the tick and the paint it asked for";
    EXPECT_EQ(host.runReadyDescriptors(), 0) << "nothing left for a wake-up";
    loop->removeTimer(timer);

    Chain endless{loop, 1000};
    loop->post(&Chain::call, &endless, 0);
    EXPECT_EQ(host.runReadyDescriptors(), 1);
    const int first = endless.runs;
    EXPECT_GT(first, 1);
    EXPECT_LT(first, 10);
    EXPECT_EQ(host.runReadyDescriptors(), 1) << "the rest waits for the next wake-up";
    EXPECT_GT(endless.runs, first);
    endless.left = 1;
    loop->pump();
    EXPECT_EQ(loop->pendingCallCount(), 0);
}

TEST_F(CHostRunLoopDriverTest, ChangesFromOtherThreadsReachTheHostOnItsThread) {
    CHostRunLoopDriver driver;
    driver.attach(&host);
    Pipe pipe;
    Counter timed, watched;
    host.calls.clear();

    CRunLoop::WatchId watch = 0;
    CRunLoop::TimerId timer = 0;
    std::thread([&] {
        watch = loop->addWatch(pipe.readEnd(), &Counter::watch, &watched);
        timer = loop->addTimer(20000000, 20000000, &Counter::timer, &timed);
    }).join();
    EXPECT_TRUE(host.calls.empty()) << "another thread only wakes the loop";
    host.runReadyDescriptors();
    EXPECT_TRUE(host.hasDescriptor(pipe.readEnd()));
    EXPECT_EQ(host.timerMs(), 20u);

    std::thread([&] {
        loop->removeTimer(timer);
        loop->removeWatch(watch);
    }).join();
    host.runReadyDescriptors();
    EXPECT_FALSE(host.hasDescriptor(pipe.readEnd()));
    EXPECT_TRUE(host.timers.empty());
    driver.detach();
    EXPECT_TRUE(host.allCallsOn(pthread_self()));
}

TEST_F(CHostRunLoopDriverTest, TheHostTimerFollowsTheShortestPeriodAndMovesOnlyWithIt) {
    CHostRunLoopDriver driver;
    driver.attach(&host);
    EXPECT_TRUE(host.timers.empty()) << "nothing needs a timer yet";
    Counter c;
    const CRunLoop::CheckId check = loop->addCheck(50000000, &Counter::timer, &c);
    EXPECT_EQ(host.timerMs(), 50u);
    const CRunLoop::TimerId t33 = loop->addTimer(33000000, 33000000, &Counter::timer, &c);
    EXPECT_EQ(host.timerMs(), 33u);
    const CRunLoop::TimerId t40 = loop->addTimer(40000000, 40000000, &Counter::timer, &c);
    EXPECT_EQ(host.timerMs(), 33u);
    // A one-shot timer counts its delay; below a millisecond the host gets 1.
    const CRunLoop::TimerId once = loop->addTimer(300000, 0, &Counter::timer, &c);
    EXPECT_EQ(host.timerMs(), 1u);
    EXPECT_EQ(host.callsOfKind('T'), 3);
    loop->removeTimer(once);
    EXPECT_EQ(host.timerMs(), 33u);
    loop->removeTimer(t33);
    EXPECT_EQ(host.timerMs(), 40u);
    EXPECT_EQ(host.callsOfKind('T'), 5);
    EXPECT_EQ(host.timers.size(), 1u);
    loop->removeTimer(t40);
    loop->removeCheck(check);
    EXPECT_TRUE(host.timers.empty());
}

TEST_F(CHostRunLoopDriverTest, LateCallbacksFindNothing) {
    Pipe first, second;
    Counter secondRuns, timed;
    struct Remover {
        CRunLoop* loop;
        CRunLoop::WatchId victim;
        static void run(void* self, int) {
            auto* r = static_cast<Remover*>(self);
            r->loop->removeWatch(r->victim);
        }
    };
    CHostRunLoopDriver driver;
    driver.attach(&host);
    Remover remover{loop, 0};
    // Registered in this order, so the host calls the remover first.
    const CRunLoop::WatchId a = loop->addWatch(first.readEnd(), &Remover::run, &remover);
    remover.victim = loop->addWatch(second.readEnd(), &Counter::watch, &secondRuns);
    host.runReadyDescriptors();  // the wake-up of the additions
    first.signal();
    second.signal();
    // The second handler was unregistered in the same turn; the host still
    // calls it, and nothing runs.
    EXPECT_EQ(host.runReadyDescriptors(), 2);
    EXPECT_EQ(secondRuns.runs, 0);
    loop->removeWatch(a);

    // A handler that a host keeps after the driver left does nothing.
    const CRunLoop::TimerId timer = loop->addTimer(0, 1000000, &Counter::timer, &timed);
    Steinberg::Linux::ITimerHandler* kept = host.timers.at(0).handler;
    kept->addRef();
    driver.detach();
    kept->onTimer();
    EXPECT_EQ(timed.runs, 0);
    kept->release();
    loop->removeTimer(timer);
}

TEST_F(CHostRunLoopDriverTest, TheLatestHostLoopDrivesAndTheEarlierTakesOverAgain) {
    RecordingRunLoop frameLoop;
    CHostRunLoopDriver instance, editor;
    instance.attach(&host);
    const std::size_t registered = host.events.size();
    editor.attach(&frameLoop);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(frameLoop.events.size(), registered);
    editor.detach();
    EXPECT_TRUE(frameLoop.events.empty());
    EXPECT_EQ(host.events.size(), registered);
    EXPECT_EQ(frameLoop.refs, 1u);
}

TEST_F(CHostRunLoopDriverTest, DetachOnAnotherThreadLeavesTheHostToItsOwnThread) {
    CHostRunLoopDriver driver;
    driver.attach(&host);
    host.calls.clear();
    std::thread([&] { driver.detach(); }).join();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(host.events.empty());
    host.runReadyDescriptors();
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.allCallsOn(pthread_self()));
}

// The module's unload comes before the host's loop turns again: the removals
// that detaches on other threads left are finished on the loop's thread
// (never on another one), and the removal still queued then finds nothing,
// also after another driver took the loop.
TEST_F(CHostRunLoopDriverTest, PendingRemovalsAreFinishedOnTheLoopsThreadAtOnce) {
    CHostRunLoopDriver driver;
    driver.attach(&host);
    std::thread([&] { driver.detach(); }).join();
    ASSERT_FALSE(host.events.empty());
    std::thread([] { CHostRunLoopDriver::finishPendingRemovals(); }).join();
    EXPECT_FALSE(host.events.empty());
    host.calls.clear();
    CHostRunLoopDriver::finishPendingRemovals();
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.timers.empty());
    EXPECT_TRUE(host.allCallsOn(pthread_self()));

    RecordingRunLoop later;
    CHostRunLoopDriver next;
    next.attach(&later);
    const std::size_t registered = later.events.size();
    EXPECT_GT(loop->pendingCallCount(), 0) << "the queued removal";
    loop->pump();
    EXPECT_EQ(later.events.size(), registered);
    EXPECT_TRUE(next.isHostDriven());
    next.detach();
    EXPECT_TRUE(later.events.empty());
}

TEST_F(CHostRunLoopDriverTest, FallbackPumpsOnlyWithoutAHostLoopAndOnTheLoopThread) {
    Counter posted;
    CHostRunLoopDriver driver;
    driver.attach(nullptr);
    EXPECT_FALSE(driver.isHostDriven());
    loop->post(&Counter::call, &posted, 0);
    std::thread([&] { driver.pumpFallback(); }).join();
    EXPECT_EQ(posted.runs, 0);
    driver.pumpFallback();
    EXPECT_EQ(posted.runs, 1);

    // A driver with a host loop on the same loop: the host's call-backs
    // pump, controller calls do not.
    CHostRunLoopDriver hosted;
    hosted.attach(&host);
    loop->post(&Counter::call, &posted, 0);
    driver.pumpFallback();
    EXPECT_EQ(posted.runs, 1);
    host.runReadyDescriptors();
    EXPECT_EQ(posted.runs, 2);
}

TEST_F(CHostRunLoopDriverTest, TheHostThreadsLoopBecomesTheMainLoop) {
    CRunLoop* main = CRunLoop::getMain();
    ASSERT_EQ(main, loop) << "the test thread loaded the program";
    CRunLoop* seen = nullptr;
    CRunLoop* own = nullptr;
    std::thread([&] {
        RecordingRunLoop threadHost;
        CHostRunLoopDriver driver;
        driver.attach(&threadHost);
        own = CRunLoop::findCurrent();
        seen = CRunLoop::getMain();
        driver.detach();
        EXPECT_TRUE(threadHost.events.empty());
        CRunLoop::setMain(main);
    }).join();
    EXPECT_EQ(seen, own);
    EXPECT_NE(seen, loop);
    EXPECT_EQ(CRunLoop::getMain(), loop);
}

TEST_F(CHostRunLoopDriverTest, QueryRunLoopAsksTheContext) {
    vst3test::TestHostApplication application;
    EXPECT_EQ(CHostRunLoopDriver::queryRunLoop(&application), nullptr);
    EXPECT_EQ(CHostRunLoopDriver::queryRunLoop(nullptr), nullptr);
    EXPECT_EQ(CHostRunLoopDriver::queryRunLoop(&host), &host);
    host.release();
    CHostRunLoopDriver driver;
    driver.attachFromContext(&application, &host);
    EXPECT_EQ(driver.getHostLoop(), &host);
}

}  // namespace
