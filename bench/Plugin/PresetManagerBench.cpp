// The preset manager's shared banks at their largest expected size: 50
// banks of 128 presets, each preset with the factory bank's entries, in a
// temporary product store, shown by two windows (PresetManagerBench.xml).
// - BM_PresetManagerBankRename: one "bank-rename" in the first window: the
//   list serialised, compressed and written by atomic replacement. Goal:
//   at most 100 ms.
// - BM_PresetManagerReload: the reload that the write makes in the second
//   window ("shared-banks-update": the item read, every bank parsed, both
//   lists refreshed). Goal: at most 100 ms.

#include <benchmark/benchmark.h>
#include <ftw.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../BenchObjects.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CResourceTable.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/CRunLoop.h"
#include "Product/ProductStartup.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"

// Registered at the start of ManagerWorld::build, before the factory bank and the window XML are
// loaded by name.
extern const CResourceTableEntry gPluginBenchResources[];

namespace {

using benchobj::create;
using benchobj::drop;

// 50 banks of 128 presets put 6400 presets into the shared list.
constexpr int kBanks = 50;
constexpr int kPresets = 128;

// Callback for nftw: with FTW_DEPTH each folder's entries come before the folder itself, so
// std::remove finds it empty; a non-zero result stops the walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

// The three stores on a temporary folder while it lives.
struct TempStores {
    // Stays empty if mkdtemp fails, which makes build return false and the destructor skip the
    // removal.
    std::string folder;
    std::unique_ptr<CAppData> global, group, local;
    // Filled before the constructor body runs, so it keeps the stores that were installed before
    // this object replaced them.
    CAppData* previous[3] = {CAppData::globalStore(), CAppData::groupStore(), CAppData::localStore()};

    TempStores() {
        const char* base = std::getenv("TMPDIR");
        // With TMPDIR unset or empty this gives "/tmp/ondalis-bench-XXXXXX"; mkdtemp rewrites the
        // X's in place, so it needs the writable, zero-terminated copy below.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ondalis-bench-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data())) folder = buffer.data();
        global = std::make_unique<CAppDataGlobal>("Tarvelo", "Audio Plug-Ins");
        group = std::make_unique<CAppDataGroup>("Tarvelo", "Audio Plug-Ins");
        local = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
        for (CAppData* store : {global.get(), group.get(), local.get()})
            store->setFolderBases(CString(), CString((folder + "/").c_str()));
        // From here until the destructor, every store lookup reaches the temporary folder.
        CAppData::installStores(global.get(), group.get(), local.get());
    }
    ~TempStores() {
        // The previous stores come back first, and only then is the folder tree deleted.
        CAppData::installStores(previous[0], previous[1], previous[2]);
        if (!folder.empty()) nftw(folder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
};

struct ManagerWorld {
    TempStores stores;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CPresetManager* first = nullptr;
    CPresetManager* second = nullptr;
    std::int32_t entries = 0;

    // stores is declared first, so it is destroyed last: the pump lets posted work finish while
    // the temporary stores still exist.
    ~ManagerWorld() {
        CObject::destroy(root);
        pump();
    }
    static void pump() {
        if (CRunLoop* loop = CRunLoop::findCurrent()) loop->pump();
    }

    // The shared list is written before either window exists, so both managers read it when they
    // are made; success needs both to see all 50 banks.
    bool build() {
        CResourceTable::registerAll(gPluginBenchResources);
        CAudioPresetBank factory;
        if (stores.folder.empty() || factory.loadFile(CString("FactoryROM.cbf")) || factory.presets.isEmpty())
            return false;
        // Reported as the "entries" counter, giving the size of each preset.
        entries = factory.presets[0].entries.count();
        CWriteSeqBuffer out;
        // The bank count comes first, then each bank saved one after another into the same buffer.
        drop(CAudioStreamIO::writeU32(out, kBanks));
        for (int b = 0; b < kBanks; ++b) {
            CAudioPresetBank bank;
            bank.name = CString(("Bank " + std::to_string(b)).c_str());
            for (int p = 0; p < kPresets; ++p) {
                // Factory presets are reused in turn: with 3 factory presets, preset 4 copies
                // factory preset 1.
                CAudioPreset* preset = bank.presets.addCopy(factory.presets[p % factory.presets.count()]);
                preset->name = CString(("Onds:Preset " + std::to_string(p)).c_str());
            }
            drop(bank.save(out));
        }
        CByteBuffer bytes;
        out.getData(bytes);
        if (!CAppData::localStore()->write(CString("shared-banks"), bytes, nullptr, CAppData::kChunkList))
            return false;

        drop(CApplication::initRootObject(&root, CString()));
        if (!root) return false;
        ui = create(root, "ui:ui-event-bridge", "ui", {});
        if (!ui) return false;
        drop(ui->loadXMLData(CString("PresetManagerBench.xml"), false));
        CObject* main = ui->findChild(CString("main"));
        if (!main) return false;
        drop(main->createChild(&first, CString("bench:preset-manager"), CString("first"), true, nullptr, nullptr));
        drop(main->createChild(&second, CString("bench:preset-manager"), CString("second"), true, nullptr, nullptr));
        // Runs the pending work of the two new windows before their bank counts are checked.
        pump();
        return first && second && first->getSharedBanks().count() == kBanks &&
               second->getSharedBanks().count() == kBanks;
    }
};

// Builds the world, or skips the benchmark with the reason.
bool start(benchmark::State& state, ManagerWorld& world) {
    if (productStartFailed()) {
        state.SkipWithError("the product did not start");
        return false;
    }
    if (!world.build()) {
        state.SkipWithError("no two windows over 50 banks");
        return false;
    }
    return true;
}

void BM_PresetManagerBankRename(benchmark::State& state) {
    QuietLog quiet;
    ManagerWorld world;
    if (!start(state, world)) return;
    CTextView* list = world.first->getBankList();
    // Selects the same paragraph that the rename below names by index.
    list->getTextWrapper()->selectParagraph(2);
    std::int64_t steps = 0;
    for (auto _ : state) {
        // The edit box's new text, then the rename it runs.
        list->getTextWrapper()->setParagraphText(2, CString((steps++ & 1) ? "Renamed" : "Bank 0"));
        CAttrMap args;
        args.getOrCreate("paragraph-index")->value.setInt(2);
        drop(world.first->runEvent(CString("bank-rename"), args));
        // The second window's reload is kept out of this timing, because BM_PresetManagerReload
        // measures it on its own.
        state.PauseTiming();
        ManagerWorld::pump();  // the reloads the write posted
        state.ResumeTiming();
    }
    state.counters["entries"] = world.entries;
}
BENCHMARK(BM_PresetManagerBankRename)->Unit(benchmark::kMillisecond);

void BM_PresetManagerReload(benchmark::State& state) {
    QuietLog quiet;
    ManagerWorld world;
    if (!start(state, world)) return;
    // Each iteration runs the reload directly, with no write before it, so only the read, the
    // parse and the refresh are timed.
    for (auto _ : state) drop(world.second->runEvent(CString("shared-banks-update")));
    state.counters["entries"] = world.entries;
}
BENCHMARK(BM_PresetManagerReload)->Unit(benchmark::kMillisecond);

}  // namespace
