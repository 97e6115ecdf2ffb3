/*
 * Registers the test tags for the history, filter, export and controller-table classes, and builds
 * the instance world that each HistoryFixture test runs in, on top of the shared converter tree
 * from ParamObjectFixture. SetUp runs the base setup, then registration, then creates the world.
 * TearDown deletes the world before the base tears down the shared object. TestUndo reads the
 * history again on every notification. RecordingBridge records each host update and can also
 * check, from another thread, whether a parameter's mutex is free at that moment.
 */
#include "ParamHistoryTestSupport.h"

#include <thread>

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSoloDef.h"
#include "Audio/ParamFilters/CAudioParamFilterCompareDef.h"
#include "Core/CClassInfo.h"
#include "Core/CStringArray.h"

namespace prm4 {

TRV_CLASS_INFO_BEGIN(TestUndo)
TRV_CLASS_INFO_END

void TestUndo::onHistoryChanged() {
    ++notifications;
    CStringArray names;
    // getHistory fills both the names and lastPosition. lastNames is cleared first, so it holds
    // only the latest read and does not pile up across notifications.
    getHistory(names, &lastPosition);
    lastNames.clear();
    for (const CString* name : names) lastNames.push_back(narrow(*name));
}

void RecordingBridge::updateHostParam(std::uint32_t hostIndex, double normalized) {
    updates.emplace_back(hostIndex, normalized);
    if (!mProbe) return;
    bool free = false;
    // The try runs on a separate thread that is joined at once, so free is true only when no
    // thread holds the probe's lock, this one included. A successful try releases the lock
    // immediately.
    std::thread other([&] {
        free = mProbe->mutex.tryLock();
        if (free) mProbe->mutex.unlock();
    });
    other.join();
    probeFree.push_back(free);
}

namespace {

const CCreatorTableEntry kHistoryCreators[] = {
    creatorRow<CAudioExtParam>("test:prm4-ext-param"),
    creatorRow<CAudioExtParamList>("test:prm4-ext-param-list"),
    creatorRow<CAudioCCTable>("test:prm4-cctable"),
    // The filter definitions read every attribute in init: plain class
    // information, as the product registers them.
    creatorRow<CAudioParamFilterCompareDef, CObject>("test:prm4-filter-compare"),
    creatorRow<CAudioParamFilterBypassGroupSoloDef, CObject>("test:prm4-filter-bypass-group-solo"),
    creatorRow<TestUndo>("test:prm4-undo"),
    TRV_CREATOR_END,
};

}  // namespace

void registerHistoryCreators() {
    CObject::initClassInfo(&CClassRegistry::plainClassInfo());
    // If the undo tag is already registered, the whole table is taken as registered, so every
    // SetUp after the first returns here.
    if (CClassRegistry::findCreator(CString("test:prm4-undo"))) return;
    EXPECT_EQ(prmtest::takeMessage(CClassRegistry::registerCreators(kHistoryCreators)), "<no error>");
}

void HistoryFixture::SetUp() {
    ParamObjectFixture::SetUp();
    registerHistoryCreators();
    world = new prm3::ParamWorld();
}

void HistoryFixture::TearDown() {
    // The world goes before the base TearDown, so it is gone before the shared object is destroyed
    // and the previous one is put back.
    delete world;
    world = nullptr;
    ParamObjectFixture::TearDown();
}

CObject* HistoryFixture::make(const char* tag, const char* name, prmtest::Attrs attrs, CError** error) {
    return prmtest::makeObject(world->root, tag, name, attrs, error);
}

TestUndo* HistoryFixture::makeUndo(const char* countMax, const char* name) {
    TestUndo* undo = countMax ? dynamic_cast<TestUndo*>(make("test:prm4-undo", name, {{"undo-count-max", countMax}}))
                              : dynamic_cast<TestUndo*>(make("test:prm4-undo", name, {}));
    if (undo) undo->collector = world->collector;
    return undo;
}

void HistoryFixture::write(CAudioParam* p, std::vector<double> v, CAudioParamUndoData* undo, std::int32_t group,
                           void* source) {
    CAudioParamWriteContext context;
    context.undo = undo;
    p->setValues(prm3::makeBlock(group, 0, std::int32_t(v.size()), true, p->values.getFormat(), v.data(), nullptr,
                                 source),
                 nullptr, context);
}

}  // namespace prm4
