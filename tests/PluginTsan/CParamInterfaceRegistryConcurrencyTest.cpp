// Registry subscriptions against program switches from the host: a host
// thread switches programs through the VST 3 adaptor's program parameter
// while the editor thread subscribes to the master registry, fetches and
// unsubscribes in a loop. A lock-order cycle between the two would hang: a
// watchdog ends the process instead. Built into the ThreadSanitizer program
// (-DONDALIS_TSAN=ON), where any unsynchronised access fails the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Audio/CAudioParamRegistry.h"
#include "Core/CStringArray.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/VST3AdaptorTestSupport.h"
#include "Product/ProductStartup.h"

using linktest::EditorLink;
using namespace vst3adaptortest;

namespace {

constexpr int kSwitches = 400;

// Keeps the last session list of a subscription (editor thread).
class LastList : public CParamInterfaceRegistryListener {
public:
    void onRegistryListen() override {}
    void onRegistryUpdate(bool factory, const CString&, const CStringArray& names, std::int32_t current) override {
        if (factory) return;
        ++lists;
        this->current = current;
        count = names.count();
    }
    int lists = 0;
    std::int32_t current = -2;
    int count = 0;
};

// Ends the process when the test has not finished in time.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : mThread([this, limit] {
              std::unique_lock<std::mutex> lock(mMutex);
              if (!mDone.wait_for(lock, limit, [this] { return mFinished; })) {
                  std::fprintf(stderr, "Watchdog: the test did not finish (deadlock?)\n");
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mFinished = true;
        }
        mDone.notify_all();
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mFinished = false;
    std::thread mThread;
};

}  // namespace

TEST(ParamInterfaceRegistryConcurrency, ProgramSwitchesWhileEditorsSubscribe) {
    ASSERT_FALSE(productStartFailed());
    Watchdog watchdog(std::chrono::seconds(300));
    Adaptor adaptor;
    ASSERT_TRUE(adaptor.initialized);
    CAudioParamRegistry* master = adaptor.plugin->paramRegistry;
    ASSERT_NE(master, nullptr);
    ProgramListInfo info{};
    ASSERT_EQ(adaptor.units->getProgramListInfo(0, info), kResultOk);
    const int32 programs = info.programCount;
    ASSERT_GT(programs, 2);

    const CString name = master->getFullName();
    EditorLink steady(*adaptor.plugin);
    EditorLink churn(*adaptor.plugin);
    LastList steadyList;
    std::uint32_t steadyId = 0;
    steady.client->listenRegistry(name, &steadyList, &steadyId);

    // The host's program changes; the last one selects a program other than
    // the first.
    const std::int32_t last = (kSwitches - 1) % programs;
    ASSERT_NE(last, 0);
    std::atomic<bool> hostDone{false};
    std::thread host([&] {
        for (int k = 0; k < kSwitches; ++k)
            adaptor.controller->setParamNormalized(ParamID(CAudioWrapperVST3::kProgramListId),
                                                   double(k % programs) / double(programs - 1));
        hostDone.store(true);
    });

    int rounds = 0;
    while (!hostDone.load()) {
        LastList list;
        std::uint32_t id = 0;
        churn.client->listenRegistry(name, &list, &id);
        churn.tick();
        steady.tick();
        churn.client->unlistenRegistry(id);
        ++rounds;
    }
    host.join();
    EXPECT_GT(rounds, 0);
    RecordProperty("editor-rounds", rounds);

    LastList finalList;
    std::uint32_t finalId = 0;
    churn.client->listenRegistry(name, &finalList, &finalId);
    churn.tick();
    steady.tick();
    EXPECT_EQ(master->getCurrentProgram(), last);
    for (const LastList* list : {&steadyList, &finalList}) {
        EXPECT_GT(list->lists, 0);
        EXPECT_EQ(list->current, last);
        EXPECT_EQ(list->count, programs);
    }
    EXPECT_EQ(adaptor.plugin->interfaceBase->getRegistryListenerCount(), 2);
}
