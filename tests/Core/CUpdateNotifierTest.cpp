#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifier.h"

namespace {

// Records every call (listener, record) in one shared log.
struct CallLog {
    std::vector<std::pair<const void*, const CUpdateInfo*>> calls;
};

class RecordingListener : public CUpdateListener {
public:
    explicit RecordingListener(CallLog* log) : mLog(log) {}
    ~RecordingListener() override { detach(); }
    void onUpdate(const CUpdateInfo* info) override {
        if (mLog) mLog->calls.emplace_back(this, info);
        if (action) action(this);
    }
    std::function<void(RecordingListener*)> action;

private:
    CallLog* mLog;
};

// A notifier whose ids are twice the key.
class DoublingNotifier : public CUpdateNotifier {
public:
    std::int64_t getUpdateId(std::uint64_t key) override { return std::int64_t(key) * 2; }
};

TEST(CUpdateNotifier, NotifiesTheListenersOfOneIdWithTheRecord) {
    CUpdateNotifier notifier;
    CallLog log;
    RecordingListener a(&log), b(&log), other(&log), zero(&log);
    a.attach(&notifier, 7);
    b.attach(&notifier, 7);
    other.attach(&notifier, 8);
    zero.attach(&notifier, 0);

    CUpdateInfo info{&log, 7};
    notifier.notify(&info);
    ASSERT_EQ(log.calls.size(), 2u);
    for (auto& call : log.calls) {
        EXPECT_TRUE(call.first == &a || call.first == &b);
        EXPECT_EQ(call.second, &info);
    }

    // A null record stands for id 0 and reaches its listeners as null.
    log.calls.clear();
    notifier.notify(nullptr);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].first, &zero);
    EXPECT_EQ(log.calls[0].second, nullptr);

    // An id without listeners: nothing.
    log.calls.clear();
    CUpdateInfo none{nullptr, 99};
    notifier.notify(&none);
    EXPECT_TRUE(log.calls.empty());
}

TEST(CUpdateNotifier, CallsListenersInAscendingAddressOrder) {
    CUpdateNotifier notifier;
    CallLog log;
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    for (int i = 0; i < 12; ++i) listeners.push_back(std::make_unique<RecordingListener>(&log));
    // Attach in an order unrelated to the addresses.
    std::vector<RecordingListener*> order;
    for (auto& l : listeners) order.push_back(l.get());
    std::sort(order.begin(), order.end(), std::greater<>());
    std::rotate(order.begin(), order.begin() + 5, order.end());
    for (RecordingListener* l : order) l->attach(&notifier, 3);

    CUpdateInfo info{nullptr, 3};
    notifier.notify(&info);
    ASSERT_EQ(log.calls.size(), listeners.size());
    for (std::size_t i = 1; i < log.calls.size(); ++i)
        EXPECT_LT(reinterpret_cast<std::uintptr_t>(log.calls[i - 1].first),
                  reinterpret_cast<std::uintptr_t>(log.calls[i].first));
}

TEST(CUpdateNotifier, AttachFilesOnceAndMovesBetweenIds) {
    DoublingNotifier notifier;
    RecordingListener listener(nullptr);
    listener.attach(&notifier, 5);
    listener.attach(&notifier, 5);
    EXPECT_EQ(listener.getUpdateId(), 10);
    EXPECT_EQ(notifier.getListenerCount(10), 1);

    // Another key: out of the first id (whose entry goes), into the second.
    listener.attach(&notifier, 6);
    EXPECT_EQ(notifier.getListenerCount(10), 0);
    EXPECT_EQ(notifier.getListenerCount(12), 1);
    EXPECT_EQ(notifier.getUpdateIdCount(), 1);

    // Detaching keeps the id, files nothing.
    listener.detach();
    EXPECT_EQ(listener.getNotifier(), nullptr);
    EXPECT_EQ(listener.getUpdateId(), 12);
    EXPECT_EQ(notifier.getUpdateIdCount(), 0);

    // Removing what is not filed changes nothing.
    notifier.removeListener(&listener, 12);
    notifier.removeListener(&listener, 99);
    EXPECT_EQ(notifier.getUpdateIdCount(), 0);
}

TEST(CUpdateNotifier, EitherSideMayGoFirst) {
    RecordingListener survivor(nullptr);
    auto dying = std::make_unique<RecordingListener>(nullptr);
    {
        CUpdateNotifier notifier;
        survivor.attach(&notifier, 1);
        dying->attach(&notifier, 1);
        EXPECT_TRUE(CUpdateNotifier::isAlive(&notifier));

        // A listener destroyed while attached leaves the map as before.
        RecordingListener* raw = dying.get();
        dying.reset();
        (void)raw;
        EXPECT_EQ(notifier.getListenerCount(1), 1);
    }
    // The notifier went first: its listener forgot it, and detaching or
    // destroying the listener touches nothing (the sanitizer would object).
    EXPECT_EQ(survivor.getNotifier(), nullptr);
    survivor.detach();
}

TEST(CUpdateNotifier, AttachingToAGoneNotifierFilesNothing) {
    auto* notifier = new CUpdateNotifier();
    RecordingListener listener(nullptr);
    listener.attach(notifier, 4);
    delete notifier;
    EXPECT_FALSE(CUpdateNotifier::isAlive(notifier));

    // Remembered, not filed, id unchanged; later calls leave it alone.
    listener.attach(notifier, 9);
    EXPECT_EQ(listener.getNotifier(), notifier);
    EXPECT_EQ(listener.getUpdateId(), 4);
    listener.detach();
    EXPECT_EQ(listener.getNotifier(), nullptr);
}

TEST(CUpdateNotifier, ListenersMayDetachDuringANotification) {
    CUpdateNotifier notifier;
    CallLog log;
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    for (int i = 0; i < 6; ++i) listeners.push_back(std::make_unique<RecordingListener>(&log));
    for (auto& l : listeners) l->attach(&notifier, 1);
    std::vector<RecordingListener*> byAddress;
    for (auto& l : listeners) byAddress.push_back(l.get());
    std::sort(byAddress.begin(), byAddress.end());

    // The first one called detaches itself and the last one; the walk goes
    // on with the others.
    byAddress[0]->action = [&](RecordingListener* self) {
        self->detach();
        byAddress[5]->detach();
    };
    CUpdateInfo info{nullptr, 1};
    notifier.notify(&info);
    ASSERT_EQ(log.calls.size(), 5u);
    EXPECT_EQ(log.calls[0].first, byAddress[0]);
    EXPECT_EQ(log.calls[4].first, byAddress[4]);
    EXPECT_EQ(notifier.getListenerCount(1), 4);
}

TEST(CUpdateNotifier, StripesSpreadAddresses) {
    std::set<int> used;
    std::vector<std::unique_ptr<CUpdateNotifier>> notifiers;
    for (int i = 0; i < 256; ++i) {
        notifiers.push_back(std::make_unique<CUpdateNotifier>());
        int stripe = CUpdateNotifier::stripeOf(notifiers.back().get());
        ASSERT_GE(stripe, 0);
        ASSERT_LT(stripe, 64);
        used.insert(stripe);
    }
    EXPECT_GT(used.size(), 32u);
}

// Notifiers and their listeners destroyed at the same time on two threads:
// a listener never outlives its entry in a notifier that is still walking
// its listeners (the sanitizer reports any use after free). Afterwards the
// dying notifier has left the live registry, the listeners that stayed no
// longer point at it, and the notifier that a listener moved to holds
// exactly the listeners that are still alive.
TEST(CUpdateNotifier, ConcurrentDestructionOfBothSides) {
    constexpr int kRounds = 300;
    constexpr int kListeners = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        auto* notifier = new CUpdateNotifier();
        CUpdateNotifier other;
        CallLog log;
        std::vector<RecordingListener*> listeners;
        for (int i = 0; i < kListeners; ++i) {
            listeners.push_back(new RecordingListener(&log));
            listeners.back()->attach(notifier, std::uint64_t(i % 3));
        }
        // Listeners 0, 2, 4 and 6 are deleted, 3 moves to the other notifier
        // and stays, 5 moves there and is deleted, 1 and 7 stay behind.
        std::atomic<bool> go{false};
        std::thread a([&] {
            while (!go.load()) {
            }
            delete notifier;
        });
        std::thread b([&] {
            while (!go.load()) {
            }
            for (int i = 0; i < kListeners; ++i) {
                RecordingListener* l = listeners[std::size_t(i)];
                if (i == 3 || i == 5) l->attach(&other, 1);
                if (i % 2 == 0 || i == 5) {
                    delete l;
                    listeners[std::size_t(i)] = nullptr;
                }
            }
        });
        go.store(true);
        a.join();
        b.join();

        EXPECT_FALSE(CUpdateNotifier::isAlive(notifier));
        EXPECT_EQ(listeners[1]->getNotifier(), nullptr);
        EXPECT_EQ(listeners[7]->getNotifier(), nullptr);
        EXPECT_EQ(listeners[3]->getNotifier(), &other);
        EXPECT_EQ(other.getUpdateIdCount(), 1);
        EXPECT_EQ(other.getListenerCount(1), 1);
        CUpdateInfo info{nullptr, 1};
        other.notify(&info);
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.calls[0].first, listeners[3]);
        for (RecordingListener* l : listeners) delete l;
    }
}

}  // namespace
