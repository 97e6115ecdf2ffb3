/*
 * Builds and drives visualisation test worlds. The fixture registers the creators, gives each test
 * a fresh process-wide slot table and installs a shared tree holding a global enable parameter,
 * then restores the previous shared object. VizInstance builds a collector under a parameter
 * world, runs its block start under the hand-off lock and requests viz-data payloads.
 * decodeVizData walks a payload as a time, then blocks of record count, name length and name, each
 * record read through CAudioVizData::readNew, until a zero count ends it.
 */
#include "VizTestSupport.h"

#include <cstring>

#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioSpinLock.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "ParamObjectTestSupport.h"

namespace viztest {

namespace {

// Maps the two test class names to their creators; the end row closes the table.
const CCreatorTableEntry kVizCreators[] = {
    creatorRow<CAudioParamDef>("test:viz-param"),
    creatorRow<CAudioVizCollector>("test:prm3-viz-collector"),
    TRV_CREATOR_END,
};

// Skips registration when "test:viz-param" is already found, so the fixture and every instance can
// call it repeatedly without registering the table twice.
void registerVizCreators() {
    if (CClassRegistry::findCreator(CString("test:viz-param"))) return;
    EXPECT_EQ(prm3::takeError(CClassRegistry::registerCreators(kVizCreators)), "");
}

// Copies sizeof(T) raw bytes at `at` into out and advances `at`; past the end it leaves both
// untouched and returns false.
template <typename T>
bool readLE(const std::vector<std::uint8_t>& bytes, std::size_t& at, T* out) {
    if (at + sizeof(T) > bytes.size()) return false;
    std::memcpy(out, bytes.data() + at, sizeof(T));
    at += sizeof(T);
    return true;
}

}  // namespace

// An empty buffer skips copyTo, so it is never asked to copy into an empty vector's data.
std::vector<std::uint8_t> bytesOf(CWriteSeqBuffer& buffer) {
    std::vector<std::uint8_t> bytes(buffer.getSize());
    if (!bytes.empty()) buffer.copyTo(bytes.data());
    return bytes;
}

DecodedVizData decodeVizData(const std::vector<std::uint8_t>& bytes) {
    DecodedVizData result;
    result.size = bytes.size();
    std::size_t at = 0;
    // Every truncated read returns the partial result with ok still false.
    if (!readLE(bytes, at, &result.time)) return result;
    for (;;) {
        std::uint32_t count = 0;
        if (!readLE(bytes, at, &count)) return result;
        // A count of 0 is the terminator, the only way out that can set ok.
        if (count == 0) break;
        DecodedBlock block;
        std::uint32_t length = 0;
        // The name must fit inside the payload; for example count 2 and length 5 mean a 5-byte
        // name followed by two records.
        if (!readLE(bytes, at, &length) || at + length > bytes.size()) return result;
        block.name.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        for (std::uint32_t i = 0; i < count; ++i) {
            DecodedRecord record;
            const std::size_t start = at;
            // After this `at` sits past the type and size header, and record.size is later skipped
            // as the body that follows it.
            if (!readLE(bytes, at, &record.type) || !readLE(bytes, at, &record.size)) return result;
            // The record itself through the reader of the editor side.
            CMemoryReader reader(bytes.data() + start, std::int32_t(bytes.size() - start));
            CAudioVizData* decoded = nullptr;
            if (CError* error = CAudioVizData::readNew(reader, decoded)) {
                CError::destroy(error);
                return result;
            }
            // A record readNew yields no object for still keeps its type and size and is stepped
            // over.
            if (decoded) {
                record.group = decoded->group;
                record.timeStamp = decoded->timeStamp;
                record.slot = decoded->slot;
                // Only meter records carry a level; other types leave it at 0.
                if (decoded->type == CAudioVizData::kTypeMeter)
                    record.level = static_cast<CAudioVizDataMeter*>(decoded)->level;
                decoded->release();
            }
            // Advances by the declared size, whatever readNew itself consumed.
            at += record.size;
            block.records.push_back(record);
        }
        result.blocks.push_back(block);
    }
    // ok only when the terminator was reached and no bytes trail it.
    result.ok = at == bytes.size();
    return result;
}

// peak is set to the same level; the caller owns the new record.
CAudioVizDataMeter* makeMeter(double level, std::uint32_t group, double time) {
    auto* record = new CAudioVizDataMeter();
    record->level = level;
    record->peak = level;
    record->group = group;
    record->timeStamp = time;
    return record;
}

// The collector's env and param-collector attributes point at the world's objects; a build error
// is kept as text in buildError, and viz stays null when no collector came out.
VizInstance::VizInstance(const std::string& exportSlotParam, const std::string& option1, const std::string& option2) {
    registerVizCreators();
    CError* error = nullptr;
    CObject* child = prmtest::makeObject(world.root, "test:prm3-viz-collector", "viz-collector",
                                         {{"env", "^audio-env"},
                                          {"param-collector", "^param-collector"},
                                          {"export-slot-param", exportSlotParam.c_str()},
                                          {"export-opt-param1", option1.c_str()},
                                          {"export-opt-param2", option2.c_str()}},
                                         &error);
    buildError = prm3::takeError(error);
    viz = dynamic_cast<CAudioVizCollector*>(child);
}

VizInstance::~VizInstance() = default;

// Both the block end time and the taken changes are set under one lock, while processing runs
// outside it; for example streamTime 0 and 0.01 seconds give blockEndTime 0.01, then streamTime
// becomes 0.01.
void VizInstance::block(double seconds) {
    CAudioVizListenChangeList* pending = nullptr;
    bool dirty = false;
    {
        CAudioSpinLockGuard guard(world.env->handoffLock);
        world.env->blockEndTime = world.env->streamTime + seconds;
        pending = viz->takePendingChangesLocked();
        dirty = viz->takeSlotsDirtyLocked();
    }
    viz->processListenChanges(pending, dirty);
    delete pending;
    world.env->streamTime += seconds;
}

double VizInstance::value(const std::string& fullName) {
    CAudioParam* parameter = world.collector->getParam(CString(fullName.c_str()));
    // -1 when group 0 holds no values or no elements.
    const double* values = parameter->values.getGroupValues(0);
    return values && parameter->values.getElementCount(0) > 0 ? values[0] : -1.0;
}

DecodedVizData VizInstance::request(double rate, std::int32_t reader) {
    CWriteSeqBuffer out;
    // An error fails the test but the bytes written so far are still decoded.
    CError* error = viz->writeVizData(out, rate, reader);
    EXPECT_EQ(prm3::takeError(error), "");
    return decodeVizData(bytesOf(out));
}

void VizFixture::SetUp() {
    prm3::registerWorldCreators();
    registerVizCreators();
    // Release then init gives this test an empty slot table; TearDown repeats it so no slot
    // carries into the next test.
    CAudioVizSlotManager::releaseProcessState();
    CAudioVizSlotManager::initProcessState();
    // Kept so TearDown can put back whatever shared object was installed before.
    mPreviousShared = CObject::getSharedObject();
    shared = new CObject();
    shared->initRootLinks(nullptr);
    CObject::setSharedObject(shared);
    CObject* audio = prmtest::makeObject(shared, "test:prm3-object", "audio", {});
    prmtest::makeObject(audio, "test:prm3-converter", "cvt", {});
    // A global one-element parameter ranging 0 to 1, default 0; its converter path names "cvt", so
    // that object must be made first.
    prmtest::makeObject(audio, "test:viz-param", "param-enable-viz",
              {{"element-size", "1"},
               {"min-values", "0"},
               {"max-values", "1"},
               {"def-values", "0"},
               {"is-global", "true"},
               {"converter", "shared::audio.cvt"}});
}

void VizFixture::TearDown() {
    // The tree is destroyed before the previous shared object is restored.
    CObject::destroy(shared);
    CObject::setSharedObject(mPreviousShared);
    CAudioVizSlotManager::releaseProcessState();
    CAudioVizSlotManager::initProcessState();
}

}  // namespace viztest
