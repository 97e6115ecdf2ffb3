/*
 * Exercises the per-thread run loop: one reference-counted loop per thread, a queue of posted
 * calls drained by pump, timers, descriptor watches, checks and a wake descriptor that is readable
 * while work is waiting. Timer tests install a fake clock source through CMonotonicClock, so time
 * moves only when the test advances it. The fixture acquires the current thread's loop in SetUp.
 * TearDown pumps the loop and requires its timer count to be back where it started before
 * releasing it.
 */
#include "Platform/CRunLoop.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/CMonotonicClock.h"

namespace {

// A clock that moves only when the test says so.
std::atomic<std::uint64_t> gFakeNow{0};
std::uint64_t fakeClock() { return gFakeNow.load(); }

struct FakeClock {
    // setSource returns the source it replaces. The destructor puts it back, and it also runs when
    // an assertion leaves the test early.
    FakeClock() : previous(CMonotonicClock::setSource(&fakeClock)) { gFakeNow = 1000000000000ull; }
    ~FakeClock() { CMonotonicClock::setSource(previous); }
    // The clock counts nanoseconds, so 10 ms adds 10,000,000.
    void advanceMs(std::uint64_t ms) { gFakeNow += ms * 1000000ull; }
    CMonotonicClock::Source previous;
};

struct Recorder {
    std::vector<std::int64_t> calls;
    std::vector<pthread_t> threads;
    CRunLoop* loop = nullptr;
    // Has the loop's posted-call shape: an opaque context and one 64-bit argument. The thread is
    // recorded so tests can check where each call ran.
    static void record(void* context, std::int64_t argument) {
        auto* self = static_cast<Recorder*>(context);
        self->calls.push_back(argument);
        self->threads.push_back(pthread_self());
        // A call posted while the loop runs waits for the next pump.
        if (argument == 100 && self->loop) self->loop->post(&Recorder::record, self, 101);
    }
};

struct TimerCount {
    int fired = 0;
    CRunLoop* loop = nullptr;
    CRunLoop::TimerId removeOnFire = 0;
    // removeOnFire needs loop to be set too; the removal test sets both.
    static void fire(void* context) {
        auto* self = static_cast<TimerCount*>(context);
        ++self->fired;
        if (self->removeOnFire) self->loop->removeTimer(self->removeOnFire);
    }
};

class CRunLoopTest : public testing::Test {
protected:
    void SetUp() override {
        loop = CRunLoop::acquireCurrent();
        // TearDown compares against this count, so each test must remove the timers it added.
        timersBefore = loop->timerCount();
    }
    void TearDown() override {
        // The loop may outlive the test (the main loop does): leave nothing
        // behind.
        loop->pump();
        EXPECT_EQ(loop->timerCount(), timersBefore);
        loop->release();
    }
    int timersBefore = 0;
    CRunLoop* loop = nullptr;
};

bool readable(int fd) {
    // A zero timeout makes poll check once without waiting, so the result says whether the
    // descriptor is readable right now.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST_F(CRunLoopTest, OneLoopPerThreadCountedByReferences) {
    // A second acquire on the same thread returns the same loop and adds a reference, hence the
    // matching release.
    EXPECT_EQ(CRunLoop::acquireCurrent(), loop);
    loop->release();
    EXPECT_TRUE(loop->isCurrentThread());

    CRunLoop* other = nullptr;
    bool gone = false;
    std::thread t([&] {
        other = CRunLoop::acquireCurrent();
        other->release();
        gone = CRunLoop::findCurrent() == nullptr;  // the last release deleted it
    });
    t.join();
    EXPECT_NE(other, loop);
    EXPECT_TRUE(gone);
    EXPECT_EQ(CRunLoop::findCurrent(), loop);
}

TEST_F(CRunLoopTest, PostedCallsRunAtPumpInOrder) {
    Recorder r;
    r.loop = loop;
    loop->post(&Recorder::record, &r, 1);
    loop->post(&Recorder::record, &r, 100);
    loop->post(&Recorder::record, &r, 2);
    EXPECT_TRUE(r.calls.empty()) << "nothing runs before the pump";
    // Pending calls make the loop want no wait, so the timeout is 0; once everything has run it is
    // -1.
    EXPECT_EQ(loop->getTimeoutNs(), 0);
    EXPECT_TRUE(readable(loop->getWakeFd()));

    // pump returns the number of calls it ran: three, because 101 was posted during this pump and
    // waits for the next one.
    EXPECT_EQ(loop->pump(), 3);
    EXPECT_EQ(r.calls, (std::vector<std::int64_t>{1, 100, 2}));
    EXPECT_TRUE(readable(loop->getWakeFd())) << "the call posted during the pump wakes the loop again";
    EXPECT_EQ(loop->pump(), 1);
    EXPECT_EQ(r.calls.back(), 101);
    EXPECT_FALSE(readable(loop->getWakeFd()));
    EXPECT_EQ(loop->getTimeoutNs(), -1);
}

TEST_F(CRunLoopTest, PostsFromOtherThreadsWakeTheLoopAndRunOnIt) {
    Recorder r;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) loop->post(&Recorder::record, &r, t * 1000 + i);
        });
    for (auto& t : posters) t.join();
    EXPECT_TRUE(readable(loop->getWakeFd()));
    EXPECT_EQ(loop->pump(), 1000);
    ASSERT_EQ(r.calls.size(), 1000u);
    for (pthread_t thread : r.threads) EXPECT_TRUE(pthread_equal(thread, pthread_self()));
    // Each poster's calls keep their order.
    std::vector<int> next(4, 0);
    for (std::int64_t call : r.calls) {
        // Each call is encoded as t*1000+i, so call/1000 gives the poster and call%1000 must count
        // 0, 1, 2 and so on for each poster.
        const int t = int(call / 1000);
        EXPECT_EQ(call % 1000, next[t]++);
    }
}

TEST_F(CRunLoopTest, TimersFireAtTheirPeriod) {
    FakeClock clock;
    TimerCount a, b;
    // The arguments are the first delay and the period in nanoseconds, then the callback and the
    // context; a period of 0 makes a one-shot timer. The first timeout is the nearest deadline,
    // 100 ms.
    const CRunLoop::TimerId ta = loop->addTimer(250000000, 250000000, &TimerCount::fire, &a);  // 4 per second
    const CRunLoop::TimerId tb = loop->addTimer(100000000, 0, &TimerCount::fire, &b);          // once
    EXPECT_NE(ta, 0u);
    EXPECT_NE(ta, tb);
    EXPECT_EQ(loop->getTimeoutNs(), 100000000);

    for (int ms = 0; ms < 1000; ms += 10) {
        clock.advanceMs(10);
        loop->pump();
    }
    // 100 pumps 10 ms apart cover 1000 ms. The periodic timer fires at 250, 500, 750 and 1000 ms.
    // The one-shot fires once at 100 ms and is then removed, leaving one timer.
    EXPECT_EQ(a.fired, 4);
    EXPECT_EQ(b.fired, 1);
    EXPECT_EQ(loop->timerCount(), 1);

    // A loop that was busy for a long time fires once and keeps its rhythm.
    clock.advanceMs(2000);
    loop->pump();
    EXPECT_EQ(a.fired, 5);
    // After the 2000 ms jump the timer fires once. The next deadline is a full 250 ms period away,
    // and the missed periods are not made up.
    EXPECT_EQ(loop->getTimeoutNs(), 250000000);
    loop->removeTimer(ta);
    clock.advanceMs(1000);
    // With its only timer removed, the loop has nothing due, so pump runs nothing and returns 0.
    EXPECT_EQ(loop->pump(), 0);
    EXPECT_EQ(a.fired, 5);
    EXPECT_EQ(loop->getTimeoutNs(), -1);
}

TEST_F(CRunLoopTest, TimerRemovedByAnotherTimerDuringThePumpDoesNotFire) {
    FakeClock clock;
    TimerCount first, second;
    const CRunLoop::TimerId remover = loop->addTimer(1000000, 1000000, &TimerCount::fire, &first);
    const CRunLoop::TimerId victim = loop->addTimer(1000000, 1000000, &TimerCount::fire, &second);
    first.loop = loop;
    first.removeOnFire = victim;
    clock.advanceMs(1);
    // Both timers are due at the same pump. The first one fires and removes the second, which then
    // must not fire.
    loop->pump();
    EXPECT_EQ(first.fired, 1);
    EXPECT_EQ(second.fired, 0);
    EXPECT_EQ(loop->timerCount(), 1);
    loop->removeTimer(1234567);  // unknown ids are ignored
    loop->removeTimer(0);
    loop->removeTimer(remover);
}

TEST_F(CRunLoopTest, RunOnItsOwnThreadUntilQuit) {
    Recorder r;
    std::atomic<CRunLoop*> worker{nullptr};
    std::thread t([&] {
        CRunLoop* own = CRunLoop::acquireCurrent();
        // worker is atomic because the main thread polls it to learn that the loop exists before
        // posting to it.
        worker = own;
        own->run();
        own->release();
    });
    while (!worker.load()) std::this_thread::yield();
    for (int i = 0; i < 10; ++i) worker.load()->post(&Recorder::record, &r, i);
    worker.load()->quit();
    t.join();
    // quit ends the loop after the round that saw it; calls posted before
    // it ran in that round or an earlier one.
    EXPECT_EQ(r.calls.size(), 10u);
    for (pthread_t thread : r.threads) EXPECT_FALSE(pthread_equal(thread, pthread_self()));
}

TEST_F(CRunLoopTest, WaitAndPumpSleepsUntilATimerIsDue) {
    TimerCount a;
    loop->addTimer(2000000, 0, &TimerCount::fire, &a);  // 2 ms, real clock
    int rounds = 0;
    while (a.fired == 0 && rounds < 1000) {
        // Each wait is capped at 50 ms. Because the wait ends when the 2 ms timer is due, a few
        // rounds are enough.
        loop->waitAndPump(50000000);
        ++rounds;
    }
    EXPECT_EQ(a.fired, 1);
    EXPECT_LT(rounds, 5) << "the wait follows the timer, not a busy loop";
}

struct WatchCount {
    int runs = 0;
    int lastFd = -1;
    int fd = -1;  // read from, when set
    static void run(void* context, int fd) {
        auto* self = static_cast<WatchCount*>(context);
        ++self->runs;
        self->lastFd = fd;
        char byte;
        if (self->fd >= 0) {
            // Reading the byte drains the pipe; otherwise the descriptor would stay readable and
            // the watch would keep running.
            EXPECT_EQ(read(self->fd, &byte, 1), 1);
        }
    }
};

TEST_F(CRunLoopTest, WatchesRunWhenTheirDescriptorIsReadable) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    WatchCount w;
    w.fd = fds[0];
    const CRunLoop::WatchId id = loop->addWatch(fds[0], &WatchCount::run, &w);
    ASSERT_NE(id, 0u);
    // A negative descriptor is refused with id 0.
    EXPECT_EQ(loop->addWatch(-1, &WatchCount::run, &w), 0u);
    // Nothing has been written yet, so no descriptor is readable and no watch runs.
    EXPECT_EQ(loop->runReadyWatches(), 0);

    // A thread of its own sleeps in waitAndPump until the descriptor is
    // readable.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(write(fds[1], "x", 1), 1);
    });
    int rounds = 0;
    while (w.runs == 0 && rounds < 100) {
        loop->waitAndPump(1000000000);
        ++rounds;
    }
    writer.join();
    EXPECT_EQ(w.runs, 1);
    EXPECT_EQ(w.lastFd, fds[0]);
    EXPECT_LT(rounds, 5);

    loop->removeWatch(id);
    EXPECT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(loop->runReadyWatches(), 0);
    // runWatch with a removed id returns false and does not run the callback.
    EXPECT_FALSE(loop->runWatch(id));
    EXPECT_EQ(w.runs, 1);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(CRunLoopTest, ChecksRunAtEveryPumpAndSetTheDrivePeriod) {
    FakeClock clock;
    TimerCount check, timer;
    EXPECT_EQ(loop->getDrivePeriodNs(), -1);
    // The check runs at every pump even though no time has passed. Its interval counts only toward
    // the drive period.
    const CRunLoop::CheckId c = loop->addCheck(50000000, &TimerCount::fire, &check);
    EXPECT_EQ(loop->getDrivePeriodNs(), 50000000);
    loop->pump();
    EXPECT_EQ(check.fired, 1);
    // pumpIfDue returns false when nothing was due, but the checks still run.
    EXPECT_FALSE(loop->pumpIfDue()) << "nothing due: the checks only";
    EXPECT_EQ(check.fired, 2);

    // The shortest of the check intervals, the timer periods and the
    // delays of one-shot timers.
    const CRunLoop::TimerId t = loop->addTimer(5000000, 20000000, &TimerCount::fire, &timer);
    // The drive period is the minimum of 50 ms and 20 ms, so 20 ms. The one-shot's 8 ms delay then
    // lowers it to 8 ms.
    EXPECT_EQ(loop->getDrivePeriodNs(), 20000000);
    const CRunLoop::TimerId once = loop->addTimer(8000000, 0, &TimerCount::fire, &timer);
    EXPECT_EQ(loop->getDrivePeriodNs(), 8000000);
    clock.advanceMs(5);
    EXPECT_TRUE(loop->pumpIfDue());
    EXPECT_EQ(timer.fired, 1);
    EXPECT_EQ(check.fired, 3);
    clock.advanceMs(3);
    loop->pump();  // the one-shot timer fires and goes
    EXPECT_EQ(timer.fired, 2);
    EXPECT_EQ(loop->getDrivePeriodNs(), 20000000);
    loop->removeTimer(t);
    loop->removeCheck(c);
    // The one-shot has already fired and gone, so this id is ignored like any unknown id.
    loop->removeTimer(once);
    EXPECT_EQ(loop->getDrivePeriodNs(), -1);
    loop->pump();
    EXPECT_EQ(check.fired, 4);
}

TEST_F(CRunLoopTest, TheChangeHookHearsChangesMadeOnTheLoopThreadOnly) {
    TimerCount hook, timer;
    loop->setChangeHook(&TimerCount::fire, &hook);
    const CRunLoop::TimerId t = loop->addTimer(1000000, 1000000, &TimerCount::fire, &timer);
    // A change made on the loop thread calls the hook once.
    EXPECT_EQ(hook.fired, 1);
    loop->pump();
    CRunLoop::CheckId c = 0;
    // A change from another thread does not call the hook; it makes the wake descriptor readable
    // instead.
    std::thread([&] { c = loop->addCheck(1000000, &TimerCount::fire, &timer); }).join();
    EXPECT_EQ(hook.fired, 1);
    EXPECT_TRUE(readable(loop->getWakeFd())) << "another thread's change wakes the loop";
    loop->removeCheck(c);
    loop->removeTimer(t);
    // Removing the check and the timer on the loop thread are two more changes: 1 + 2 = 3.
    EXPECT_EQ(hook.fired, 3);
    loop->setChangeHook(nullptr, nullptr);
}

}  // namespace
