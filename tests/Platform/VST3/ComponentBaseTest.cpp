/*
 * Checks ComponentBase's reference bookkeeping. initialize holds one reference on the host context
 * until terminate or the last release. connect holds one reference on its peer until disconnect or
 * the last release. Each test reads the refs field of the test host objects to see what is held.
 */
#include <gtest/gtest.h>

#include "Platform/VST3/ComponentBase.h"
#include "VST3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A connection point that accepts every call, so the tests see only its reference count.
class Peer : public vst3test::HostObject<IConnectionPoint> {
public:
    tresult connect(IConnectionPoint*) override { return kResultOk; }
    tresult disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult notify(IMessage*) override { return kResultOk; }
};

TEST(VST3ComponentBase, KeepsTheHostContextUntilTerminate) {
    vst3test::TestHostApplication host;
    ComponentBase* component = new ComponentBase;
    EXPECT_EQ(component->initialize(&host), kResultOk);
    // The test's own reference plus the one the component took makes 2.
    EXPECT_EQ(host.refs, 2u);
    EXPECT_EQ(component->initialize(&host), kResultFalse);  // second initialize changes nothing
    EXPECT_EQ(host.refs, 2u);
    EXPECT_EQ(component->terminate(), kResultOk);
    // A second terminate still succeeds and gives back nothing more.
    EXPECT_EQ(component->terminate(), kResultOk);
    EXPECT_EQ(host.refs, 1u);
    EXPECT_EQ(component->initialize(&host), kResultOk);  // again after terminate
    component->release();  // without terminate: the context is still given back
    EXPECT_EQ(host.refs, 1u);
}

TEST(VST3ComponentBase, ConnectionPointCountsItsPeer) {
    Peer peer;
    ComponentBase* component = new ComponentBase;
    EXPECT_EQ(component->connect(nullptr), kInvalidArgument);
    EXPECT_EQ(component->connect(&peer), kResultOk);
    // The test's reference plus the component's; the repeated connect below adds none.
    EXPECT_EQ(peer.refs, 2u);
    EXPECT_EQ(component->connect(&peer), kResultFalse);
    Peer other;
    // Disconnecting from a peer it is not linked to fails and keeps the existing link.
    EXPECT_EQ(component->disconnect(&other), kResultFalse);
    EXPECT_EQ(component->disconnect(&peer), kResultOk);
    EXPECT_EQ(peer.refs, 1u);
    EXPECT_EQ(component->connect(&peer), kResultOk);
    component->release();
    EXPECT_EQ(peer.refs, 1u);
}

TEST(VST3ComponentBase, ConnectingToItselfMakesNoCycle) {
    ComponentBase* component = new ComponentBase;
    IConnectionPoint* self = component;
    EXPECT_EQ(component->connect(self), kResultOk);
    // A link to itself takes no reference, so the count stays 1 and a single release can still
    // reach 0.
    EXPECT_EQ(component->getRefCount(), 1u);
    EXPECT_EQ(component->disconnect(self), kResultOk);
    EXPECT_EQ(component->connect(self), kResultOk);
    EXPECT_EQ(component->release(), 0u);  // deleted with the self link in place
}

}  // namespace
