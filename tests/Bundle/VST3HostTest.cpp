// The test host's own pieces that the bundle tests and the render host lean
// on: the attribute list's typed entries and the run loop's registrations.

#include <gtest/gtest.h>

#include "VST3Host.h"
#include "VST3HostProcess.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

class CountingTimer : public vst3host::CountedObject<Linux::ITimerHandler> {
public:
    void onTimer() override { ++fired; }
    int fired = 0;
};

class SilentEventHandler : public vst3host::CountedObject<Linux::IEventHandler> {
public:
    void onFDIsSet(Linux::FileDescriptor) override {}
};

}  // namespace

TEST(VST3Host, AttributeListKeepsOneTypedValuePerKey) {
    vst3host::HostAttributeList* list = new vst3host::HostAttributeList;
    int64 i = 0;
    double f = 0.;
    EXPECT_EQ(list->setInt(nullptr, 1), kInvalidArgument);
    EXPECT_EQ(list->setFloat(nullptr, 1.), kInvalidArgument);
    EXPECT_EQ(list->getInt("missing", i), kResultFalse);
    EXPECT_EQ(list->getFloat("missing", f), kResultFalse);

    ASSERT_EQ(list->setInt("a", -7), kResultOk);
    ASSERT_EQ(list->setFloat("b", 2.5), kResultOk);
    EXPECT_EQ(list->getInt("a", i), kResultOk);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(list->getFloat("b", f), kResultOk);
    EXPECT_EQ(f, 2.5);
    // A value of another type under the key is not read as this one.
    EXPECT_EQ(list->getFloat("a", f), kResultFalse);
    EXPECT_EQ(list->getInt("b", i), kResultFalse);
    EXPECT_EQ(f, 2.5);
    EXPECT_EQ(i, -7);

    // Setting again replaces the value and its type.
    ASSERT_EQ(list->setFloat("a", 0.25), kResultOk);
    EXPECT_EQ(list->getInt("a", i), kResultFalse);
    EXPECT_EQ(list->getFloat("a", f), kResultOk);
    EXPECT_EQ(f, 0.25);
    list->release();
}

TEST(VST3Host, RunLoopHoldsEachRegistrationUntilItIsUndone) {
    vst3host::HostRunLoopApplication* loop = new vst3host::HostRunLoopApplication;
    CountingTimer* timer = new CountingTimer;
    SilentEventHandler* handler = new SilentEventHandler;

    ASSERT_EQ(loop->registerTimer(timer, 10), kResultOk);
    ASSERT_EQ(loop->registerEventHandler(handler, 0), kResultOk);
    EXPECT_EQ(timer->refCount(), 2u);
    EXPECT_EQ(handler->refCount(), 2u);
    EXPECT_EQ(loop->runTimers(), 1);
    EXPECT_EQ(timer->fired, 1);

    EXPECT_EQ(loop->unregisterTimer(timer), kResultOk);
    EXPECT_EQ(loop->unregisterEventHandler(handler), kResultOk);
    EXPECT_EQ(timer->refCount(), 1u);
    EXPECT_EQ(handler->refCount(), 1u);
    EXPECT_EQ(loop->timerCount(), 0);
    // What is not registered (any more) is refused and keeps its count.
    EXPECT_EQ(loop->unregisterTimer(timer), kInvalidArgument);
    EXPECT_EQ(loop->unregisterEventHandler(handler), kInvalidArgument);
    EXPECT_EQ(timer->refCount(), 1u);
    EXPECT_EQ(handler->refCount(), 1u);

    timer->release();
    handler->release();
    loop->release();
}
