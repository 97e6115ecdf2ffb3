#pragma once

// The audio-graph test world: the creators of the process, link and bypass
// state definitions, a test leaf process whose definition names a scale
// factor, the compiled fixture data set AudioGraphTest.xml (embedded at
// build time), and an instance with an audio environment, a parameter
// collector and a block pool set to build processes in.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Core/CLog.h"
#include "Core/CObject.h"
#include "Core/CResourceTable.h"

extern const CResourceTableEntry gAudioGraphTestResources[];

namespace graphtest {

std::string narrowText(const CString& s);
// The lines of an error (destroyed), "" for none.
std::string takeErrorLines(CError* error);

// Sets storage's format and its values: one value per element, groups[g]
// the values of group g; then its defaults.
void fillStorage(CAudioParamStorage& storage, const std::vector<std::vector<double>>& groups,
                 const std::vector<double>& defaults, bool singleGroup = false, bool singleElement = false);

// What test leaves did, in order: "init <path>", "delete <path>".
std::vector<std::string>& events();

// A leaf that hands out its port-0 channels multiplied by the "scale" of
// its definition (1 when missing), in new blocks. Its init fails when the
// definition says "fail-init".
class GraphLeaf : public CAudioProcessBase {
public:
    GraphLeaf() = default;
    ~GraphLeaf() override;
    CError* init() override;
    void reconfigure() override;
    void process() override;

    using CAudioProcessBase::updateState;
    double scale = 1.0;
    int blocks = 0;
    int reconfigures = 0;
};

// "test:graph-leaf": the definition of a GraphLeaf.
class GraphLeafDef : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(GraphLeafDef, CAudioProcessDefBase)
public:
    CAudioProcessBase* createProcess() const override;
};

// "audio:modNode" unless the product's node definition is registered: a
// junction of a composite, never built.
class GraphNodeDef : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(GraphNodeDef, CAudioProcessDefBase)
public:
    CAudioProcessBase* createProcess() const override;
};

// Registers, once, every tag the fixtures use that is not registered yet.
void registerGraphCreators();

// Collects log lines while alive.
class LogCapture : public CConsole {
public:
    LogCapture();
    ~LogCapture() override;
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override { lines.emplace_back(text); }
    int count(const std::string& text) const;
    std::vector<std::string> lines;

private:
    CConsole* mPrevious;
};

// A shared object holding the fixture data set, and one instance: a root
// with "audio-env" and "param-collector", a block pool set and the context
// that processes are built with.
class GraphFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The definition at path in the shared tree.
    template <typename T = CAudioProcessDefBase>
    T* def(const char* path) {
        T* found = dynamic_cast<T*>(shared->findObject(CString(path)));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    // Builds the definition at defPath as the process `path` into slot.
    CError* build(CAudioProcessBase** slot, const char* defPath, const CString& path, std::uint32_t group = 0,
                  std::uint32_t element = 0);
    // The collector's parameter of that name (made when missing).
    CAudioParam* param(const char* fullName);
    // Writes element 0 of group 0 and hands the change to the audio side.
    void setParam(const char* fullName, double value);

    CObject* shared = nullptr;
    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioBlockPoolSet poolSet;
    CAudioProcessContext context{};

private:
    CObject* mPreviousShared = nullptr;
};

}  // namespace graphtest
