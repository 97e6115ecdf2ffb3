// Two editor objects that run on every step of a knob drag, with the shipped
// instance and an editor linked to it (StateSwitchBench.xml):
// - BM_StateSwitchStep: one value block of the chorus rate reaching its
//   bridge, whose UI param makes a state switch of 20 states over four
//   bridges evaluate every state and apply those that hold (attributes of
//   one object, no state tags). Goal: under 30 µs per step.
// - BM_MultiChangeRebuild: a new chorus depth in one group reaching its
//   bridge, then the multi-change display of a knob rebuilt with eight
//   active groups (names and value texts set on its items, its layout run,
//   the display placed). Goal: under 100 µs per step.

#include <benchmark/benchmark.h>

#include "../BenchObjects.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioWrapper.h"
#include "Core/CApplication.h"
#include "Core/CResourceTable.h"
#include "Other/CParamInterfaceUni.h"
#include "Product/ProductStartup.h"
#include "UI/CParamBridge.h"
#include "UI/CStateSwitch.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

extern const CResourceTableEntry gPluginBenchResources[];

namespace {

class BenchInstance : public CAudioWrapper {
public:
    void updateHostParam(std::uint32_t, double) override {}
    void onProgramListChanged(const CUpdateInfo*) override {}
    void beginHostEdit(std::int32_t) override {}
    void endHostEdit(std::int32_t) override {}
};

// Holds the UI param that the knob's controller edits.
class MultiChangeOwner : public CObject, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(MultiChangeOwner, CObject)
};

}  // namespace

TRV_CLASS_INFO_BEGIN(MultiChangeOwner)
TRV_CLASS_INFO_END

namespace {

using benchobj::create;
using benchobj::drop;

// The instance and the editor of StateSwitchBench.xml below "ui".
struct EditorWorld {
    BenchInstance instance;
    CObject* root = nullptr;
    CObject* ui = nullptr;

    ~EditorWorld() { CObject::destroy(root); }

    bool build() {
        static const bool registered = [] {
            static const CCreatorTableEntry kTable[] = {creatorRow<MultiChangeOwner>("bench:multichange-owner"),
                                                        TRV_CREATOR_END};
            drop(CClassRegistry::registerCreators(kTable));
            CResourceTable::registerAll(gPluginBenchResources);
            return true;
        }();
        (void)registered;
        if (CError* error = instance.init()) {
            CError::destroy(error);
            return false;
        }
        instance.postInit();
        drop(CApplication::initRootObject(&root, CString()));
        if (!root) return false;
        // The address of the field that holds the instance's root, as the editor
        // view gives it.
        drop(root->setAttrPtr(CString("BaseConnectorRootPtr"), &instance.rootObject, false));
        ui = create(root, "ui:ui-event-bridge", "ui", {});
        auto* connector = static_cast<CParamInterfaceClientConnectorUni*>(
            create(ui, "other:param-interface-client-connector-uni", "interface-client-connector",
                   {{"base-connector", "plugin.interface-base-connector"}, {"timer-tag", "core:timer"}, {"fps", "40"}}));
        create(ui, "audio:interface-client", "interface-client",
               {{"client-connector", "^interface-client-connector"},
                {"group-names-param", "plugin.modMain.io-params.group-names"}});
        if (!ui || !connector) return false;
        if (CError* error = ui->loadXMLData(CString("StateSwitchBench.xml"), false)) {
            CError::destroy(error);
            return false;
        }
        drop(connector->pullBaseData());
        return true;
    }
};

// One value of element 0 reaching a bridge as the audio side's block.
struct ValueFeed {
    explicit ValueFeed(CParamBridge* target) : bridge(target) {
        block.first = 0;
        block.count = 1;
        block.format = bridge->getInfo()->getFormat();
        block.data = &data;
        block.values = &value;
    }
    void send(std::int32_t group, double v) {
        block.group = group;
        value = v;
        bridge->onParamValues(block);
    }

    CParamBridge* bridge;
    CAudioParamData data;
    CAudioParamValueBlock block;
    double value = 0.0;
};

void BM_StateSwitchStep(benchmark::State& state) {
    if (productStartFailed()) {
        state.SkipWithError("the product did not start");
        return;
    }
    QuietLog quiet;
    EditorWorld world;
    auto* sw = world.build() ? dynamic_cast<CStateSwitch*>(world.ui->findChild(CString("switch"))) : nullptr;
    auto* freq = sw ? dynamic_cast<CParamBridge*>(world.ui->findChild(CString("freq"))) : nullptr;
    if (!sw || !freq || !freq->getInfo() || sw->getStates().count() != 20 || sw->getUIParams().count() != 4) {
        state.SkipWithError("no switch over four live bridges");
        return;
    }
    ValueFeed feed(freq);
    std::int64_t steps = 0;
    for (auto _ : state) feed.send(0, (steps++ & 1) ? 1.0 : 2.0);
    state.SetItemsProcessed(steps);
}
BENCHMARK(BM_StateSwitchStep)->Unit(benchmark::kMicrosecond);

void BM_MultiChangeRebuild(benchmark::State& state) {
    if (productStartFailed()) {
        state.SkipWithError("the product did not start");
        return;
    }
    QuietLog quiet;
    EditorWorld world;
    CObject* knob = world.build() ? world.ui->findObject(CString("ui.main.knob")) : nullptr;
    auto* display = knob ? dynamic_cast<CMultiChangeDisplay*>(knob->findChild(CString("display"))) : nullptr;
    auto* controller = knob ? dynamic_cast<CUIParamController*>(knob->findChild(CString("ctl"))) : nullptr;
    if (!display || !controller) {
        state.SkipWithError("no display");
        return;
    }
    controller->beginEdit(CUIParamController::kModeAbsolute, -1, -1, nullptr, false, false);
    drop(display->showDisplay(true));
    drop(display->rebuildItems());
    CObject* items = display->findChild(CString("items"));
    if (!items || display->countLiveItems(items) != 8) {
        state.SkipWithError("no eight items");
        return;
    }
    // Each step a new depth in one group, as the drag writes it, then the
    // rebuild.
    auto* depth = dynamic_cast<CParamBridge*>(world.ui->findChild(CString("depth")));
    if (!depth || !depth->getInfo()) {
        state.SkipWithError("no live depth bridge");
        return;
    }
    ValueFeed feed(depth);
    std::int64_t steps = 0;
    for (auto _ : state) {
        feed.send(std::int32_t(steps % 8), (steps & 1) ? 0.004 : 0.012);
        ++steps;
        drop(display->rebuildItems());
    }
    state.SetItemsProcessed(steps);
    controller->endEdit();
}
BENCHMARK(BM_MultiChangeRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
