#pragma once

// The routing and stacked-process test world: the graph world with the
// fixture data set ProcessRoutingTest.xml as the shared tree, the creators
// of the dual-mono and output definitions, and a stack leaf
// ("test:stack-leaf") that allocates nothing from the system, so that the
// structural changes of a stacked process can be checked for allocations.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioProcessStack.h"
#include "Audio/Processes/CModDualMonoDef.h"
#include "Audio/Processes/CModGainDef.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/CModOutputDef.h"
#include "AudioGraphTestSupport.h"
#include "AudioProcessTestSupport.h"
#include "Core/CClassInfo.h"
#include "Core/CResourceTable.h"

extern const CResourceTableEntry gAudioRoutingTestResources[];

namespace routetest {

// Adds (element + 1) + 100 x group to every sample of its port-0 channels,
// in new blocks, and passes its input layout on like a node with the
// definition's "latency" added. Its init fails when the definition says
// "fail-init".
class StackLeaf : public CModNode {
public:
    StackLeaf() { ++live(); }
    ~StackLeaf() override { --live(); }

    static int& live() {
        static int count = 0;
        return count;
    }

    CError* init() override {
        if (const CAudioProcessDefBase* def = definition()) {
            addedLatency = std::uint32_t(def->getAttrInt("latency"));
            if (def->getAttrBool("fail-init"))
                return TRV_ERROR_CTX(path(), "@trvstr_StackLeaf_init_Fail Test leaf refuses to start.");
        }
        return nullptr;
    }
    void reset() override {
        CModNode::reset();
        ++resets;
    }
    void reconfigure() override {
        if (inputsChanged()) passInputLayout(addedLatency);
    }
    void process() override {
        beginBlock();
        ++blocks;
        const double offset = double(element() + 1) + 100.0 * double(group());
        const CAudioProcessPort* port = mainPort();
        const std::uint32_t len = blockLength();
        for (std::uint32_t j = 0; j < port->channelCount; ++j) {
            const double* in = port->channels[j]->block;
            double* out = pool()->alloc(std::int32_t((len ? len : 1) * sizeof(double)));
            for (std::uint32_t s = 0; s < len; ++s) out[s] = (in ? in[s] : 0.0) + offset;
            handOutBlock(j, out);
        }
        endBlock();
    }

    std::uint32_t addedLatency = 0;
    int blocks = 0;
    int resets = 0;
};

class StackLeafDef : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(StackLeafDef, CAudioProcessDefBase)
public:
    CAudioProcessBase* createProcess() const override { return new StackLeaf(); }
};

inline void registerRoutingCreators() {
    graphtest::registerGraphCreators();
    static bool done = false;
    if (done) return;
    done = true;
    if (!CClassRegistry::findCreator(CString("test:stack-leaf"))) {
        static const CCreatorTableEntry table[] = {creatorRow<StackLeafDef>("test:stack-leaf"), TRV_CREATOR_END};
        EXPECT_EQ(graphtest::takeErrorLines(CClassRegistry::registerCreators(table)), "");
    }
    if (!CClassRegistry::findCreator(CString("audio:modDualMono"))) {
        static const CCreatorTableEntry table[] = {creatorRow<CModDualMonoDef>("audio:modDualMono"),
                                                   TRV_CREATOR_END};
        EXPECT_EQ(graphtest::takeErrorLines(CClassRegistry::registerCreators(table)), "");
    }
    if (!CClassRegistry::findCreator(CString("audio:modGain"))) {
        static const CCreatorTableEntry table[] = {creatorRow<CModGainDef>("audio:modGain"), TRV_CREATOR_END};
        EXPECT_EQ(graphtest::takeErrorLines(CClassRegistry::registerCreators(table)), "");
    }
    if (!CClassRegistry::findCreator(CString("audio:modOutput"))) {
        static const CCreatorTableEntry table[] = {creatorRow<CModOutputDef>("audio:modOutput"), TRV_CREATOR_END};
        EXPECT_EQ(graphtest::takeErrorLines(CClassRegistry::registerCreators(table)), "");
    }
    CResourceTable::registerAll(gAudioRoutingTestResources);
}

// Writes the elements of one group of a parameter and hands the change to
// the audio side.
inline void writeValues(CAudioParamCollector* collector, CAudioParam* p, std::int32_t group,
                        std::vector<double> values) {
    CAudioParamValueBlock block;
    block.group = group;
    block.first = 0;
    block.count = std::int32_t(values.size());
    block.resize = true;
    block.format = p->values.getFormat();
    block.values = values.data();
    CAudioParamWriteContext writeContext;
    p->setValues(block, nullptr, writeContext);
    collector->processChanges();
}

// The graph world over ProcessRoutingTest.xml, with the stack factory
// installed.
class RoutingFixture : public graphtest::GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        registerRoutingCreators();
        CObject::destroy(shared);
        shared = new CObject();
        shared->initRootLinks(nullptr);
        CObject::setSharedObject(shared);
        ASSERT_EQ(graphtest::takeErrorLines(shared->loadXMLData(CString("ProcessRoutingTest.xml"), true)), "");
        CAudioProcessStack::installFactory();
    }
    void TearDown() override {
        CAudioProcessDefBase::setStackFactory(nullptr);
        GraphFixture::TearDown();
    }

    void setValues(const std::string& fullName, std::int32_t group, std::vector<double> values) {
        writeValues(collector, param(fullName.c_str()), group, std::move(values));
    }
};

// A second, distinguishable stream.
inline double negRamp(std::int64_t n) { return -1.0 - double(n); }

}  // namespace routetest
