// One change of a parameter made in the editor, with the shipped instance and
// an editor built as the user-interface data set declares it: a UI param's
// setNormalizedValue on "Chorus depth", whose bridge is watched by range(0)
// UI params (one per owner). One iteration is the whole road: "change-param"
// handled by the audio side, the bridge's local apply and "param-change" to
// every watcher, then the connector pull that runs the audio side's answer
// (and "param-change" to every watcher once more). Goal: under 20 µs with 16
// watchers, growing linearly with their number (counter
// notifications_per_change: 2 x watchers).

#include <benchmark/benchmark.h>

#include <string>

#include "../BenchObjects.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioWrapper.h"
#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Other/CParamInterfaceUni.h"
#include "Product/ProductStartup.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUpdateHandler.h"

namespace {

class BenchInstance : public CAudioWrapper {
public:
    void updateHostParam(std::uint32_t, double) override {}
    void onProgramListChanged(const CUpdateInfo*) override {}
    void beginHostEdit(std::int32_t) override {}
    void endHostEdit(std::int32_t) override {}
};

// A view's stand-in: takes each report and nothing more.
class WatchingOwner : public CObject, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(WatchingOwner, CObject)
public:
    CError* onUIParamUpdate(CUIParam*, std::int32_t, std::int32_t) override {
        ++sUpdates;
        return nullptr;
    }
    static std::int64_t sUpdates;
};

std::int64_t WatchingOwner::sUpdates = 0;

}  // namespace

TRV_CLASS_INFO_BEGIN(WatchingOwner)
TRV_CLASS_INFO_END

namespace {

using benchobj::create;
using benchobj::drop;

void BM_UIParamChange(benchmark::State& state) {
    if (productStartFailed()) {
        state.SkipWithError("the product did not start");
        return;
    }
    static const bool registered = [] {
        static const CCreatorTableEntry kTable[] = {creatorRow<WatchingOwner>("bench:uiparam-owner"), TRV_CREATOR_END};
        drop(CClassRegistry::registerCreators(kTable));
        return true;
    }();
    (void)registered;

    BenchInstance instance;
    if (CError* error = instance.init()) {
        CError::destroy(error);
        state.SkipWithError("init failed");
        return;
    }
    instance.postInit();

    CObject* root = nullptr;
    drop(CApplication::initRootObject(&root, CString()));
    if (!root) {
        state.SkipWithError("no editor root");
        return;
    }
    // The address of the field that holds the instance's root, as the editor
    // view gives it.
    drop(root->setAttrPtr(CString("BaseConnectorRootPtr"), &instance.rootObject, false));
    CObject* ui = create(root, "ui:ui-event-bridge", "ui", {});
    auto* connector = static_cast<CParamInterfaceClientConnectorUni*>(
        create(ui, "other:param-interface-client-connector-uni", "interface-client-connector",
               {{"base-connector", "plugin.interface-base-connector"}, {"timer-tag", "core:timer"}, {"fps", "40"}}));
    create(ui, "audio:interface-client", "interface-client",
           {{"client-connector", "^interface-client-connector"},
            {"group-names-param", "plugin.modMain.io-params.group-names"}});
    create(ui, "ui:param-bridge", "depth",
           {{"interface-client", "ui.interface-client"}, {"param", "plugin.modMain.modChorus.depth"}});
    if (connector) drop(connector->pullBaseData());

    const int watchers = int(state.range(0));
    CUIParam* knob = nullptr;
    for (int i = 0; i < watchers; ++i) {
        CObject* owner = create(ui, "bench:uiparam-owner", "owner" + std::to_string(i), {});
        auto* p = static_cast<CUIParam*>(create(owner, "ui:ui-param", "ui-param", {{"bridge", "ui.depth"}}));
        if (!knob) knob = p;
    }
    if (!knob || !knob->isActive()) {
        state.SkipWithError("no active UI param");
        CObject::destroy(root);
        return;
    }

    CUIParamValue value;
    std::int64_t changes = 0;
    const std::int64_t before = WatchingOwner::sUpdates;
    for (auto _ : state) {
        value[0] = (changes++ & 1) ? 0.25 : 0.75;
        knob->setNormalizedValue(0, -1, value);
    }
    state.counters["notifications_per_change"] = double(WatchingOwner::sUpdates - before) / double(changes);
    state.SetItemsProcessed(changes);
    CObject::destroy(root);
}
BENCHMARK(BM_UIParamChange)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
