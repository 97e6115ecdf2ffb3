#pragma once

// Support for the tests of the undo history, the parameter filters, the
// exported parameters and the controller table: a shared object with the
// product's converters plus an instance world (root, audio environment,
// parameter collector), the test tags of those classes, an undo endpoint
// that counts its notifications and a recording host bridge.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioParamUndoData.h"
#include "ParamObjectTestSupport.h"
#include "ParamTestWorld.h"

namespace prm4 {

using prm3::groupOf;
using prm3::InfoSetup;
using prm3::narrow;
using prm3::textsOf;

// Registers the "test:prm4-..." tags once: "ext-param", "ext-param-list",
// "cctable", "filter-compare", "filter-bypass-group-solo", "undo".
void registerHistoryCreators();

// The undo endpoint under test: counts notifications and reads the history
// again while notified (as the parameter interface does, mutex held).
class TestUndo : public CAudioParamUndo {
    TRV_OBJECT_CLASS(TestUndo, CAudioParamUndo)
public:
    void onHistoryChanged() override;
    int notifications = 0;
    std::vector<std::string> lastNames;
    std::int32_t lastPosition = -1;
};

// Records host updates. With a probe parameter it also records whether
// another thread could take that parameter's lock at each delivery (the
// delivery must hold no parameter lock).
class RecordingBridge : public CAudioExtParamHostBridge {
public:
    explicit RecordingBridge(CAudioParam* probe = nullptr) : mProbe(probe) {}
    void updateHostParam(std::uint32_t hostIndex, double normalized) override;
    // Makes this the host bridge of both exports, as host indices 0 and 1.
    void attach(CAudioExtParam* first, CAudioExtParam* second) {
        first->hostBridge = second->hostBridge = this;
        first->hostIndex = 0;
        second->hostIndex = 1;
    }
    std::vector<std::pair<std::uint32_t, double>> updates;
    std::vector<bool> probeFree;

private:
    CAudioParam* mProbe;
};

class HistoryFixture : public prmtest::ParamObjectFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A child of the instance root by full tag, attributes set (handlers
    // queued), passes run; *error receives a failure (else the test fails).
    CObject* make(const char* tag, const char* name, prmtest::Attrs attrs, CError** error = nullptr);
    // A live parameter with a description attached.
    CAudioParam* param(const char* fullName, const InfoSetup& chanDesc) { return world->param(fullName, chanDesc); }
    // An undo endpoint with "undo-count-max" (null: missing) and the collector.
    TestUndo* makeUndo(const char* countMax, const char* name = "undo");

    // Writes group 0 (one element per value) of a float parameter, with
    // undo data when given.
    void write(CAudioParam* p, std::vector<double> values, CAudioParamUndoData* undo = nullptr,
               std::int32_t group = 0, void* source = nullptr);
    std::vector<double> values(CAudioParam* p, std::int32_t group = 0) { return groupOf(p->values, group); }

    prm3::ParamWorld* world = nullptr;
};

}  // namespace prm4
