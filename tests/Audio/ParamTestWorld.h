#pragma once

// A small instance world for the live-parameter tests: an instance root with
// an audio environment and a parameter collector, descriptions built in
// code, and recording stand-ins for the registry, undo data, filters,
// listeners, deferred listeners and the application-data store.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDeferredListener.h"
#include "Audio/CAudioParamFilterHook.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamListener.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Audio/CAudioParamSharedStore.h"
#include "Audio/CAudioParamUndoRecorder.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CLog.h"
#include "Core/CObject.h"

namespace prm3 {

std::string narrow(const CString& s);
// The error's lines, each ended by '\n' ("" for null); destroys the error.
std::string takeError(CError* error);

// Every value of group g of a storage ({} when the group is missing).
std::vector<double> groupOf(const CAudioParamStorage& storage, std::int32_t g);
// The texts of group g of a text storage.
std::vector<std::string> textsOf(const CAudioParamStorage& storage, std::int32_t g);

// A value block over values (which must outlive it).
CAudioParamValueBlock makeBlock(std::int32_t group, std::int32_t first, std::int32_t count, bool resize,
                                const CAudioParamFormat& format, const double* values,
                                const CAudioParamData* data = nullptr, void* source = nullptr);
CAudioParamFormat floatFormat(std::int32_t elementSize = 1, bool singleGroup = false, bool singleElement = false);

// Descriptions built in code: name, element size, range per component
// (min, max), default groups (values per group, element by element).
struct InfoSetup {
    std::string name = "test.param";
    std::int32_t elementSize = 1;
    std::int32_t dataType = CAudioParamFormat::kTypeFloat;
    bool storable = true;
    bool persistent = false;
    bool global = true;
    double minValue = -1000.0;
    double maxValue = 1000.0;
    std::vector<std::vector<double>> groups = {{0.0}};
    // Text parameters: the default texts per group.
    std::vector<std::vector<std::string>> texts;
    std::string registryPath;
    CAudioParamConverter* converter = nullptr;
};
CAudioParamInfo* makeInfo(const InfoSetup& chanDesc);

// A plain decimal converter: "%.2f" texts, any decimal number parses
// (clamped to the range). Created as an object of a test tree.
class TestConverter : public CAudioParamConverter {
    TRV_OBJECT_CLASS(TestConverter, CAudioParamConverter)
public:
    double textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t i, const CAudioParamData* items, std::int32_t form,
                        double value) const override;
};

// A registry that takes every parameter whose name is longer than its
// hierarchy and begins with it, and records what it is told.
class TestRegistry : public CAudioParamRegistryBase {
    TRV_OBJECT_CLASS(TestRegistry, CAudioParamRegistryBase)
public:
    bool offerParam(const CString& fullName, CAudioParam* param) override;
    void bindParams() override { ++bindCount; }
    void applyEnumSelection(const CAudioParamValueBlock& block, CAudioParamWriteContext& context) override;

    std::vector<std::string> taken;
    std::vector<double> selections;
    int bindCount = 0;
};

// Records every listener call (source, group, first, count, resize, values).
class RecordingListener : public CAudioParamListener {
public:
    struct Call {
        void* source;
        CAudioParam* parameter;
        std::int32_t group, first, count;
        bool resize;
        std::vector<double> values;
        bool lockIsOwnParam;
    };
    void onParamUpdate(const CAudioParamUpdateInfo& info) override;
    std::vector<Call> calls;
};

class RecordingUndo : public CAudioParamUndoRecorder {
public:
    struct Entry {
        bool after;
        std::string name;
        std::int32_t group;
        bool absent;
        std::vector<double> values;
    };
    void recordBefore(const CString& fullName, std::int32_t group, const CAudioParamStorage& values,
                      bool absent) override;
    void recordAfter(const CString& fullName, std::int32_t group, const CAudioParamStorage& values,
                     bool absent) override;
    std::vector<Entry> entries;
};

class RecordingFilter : public CAudioParamFilterHook {
public:
    struct Run {
        std::int32_t group, first, count;
        bool immediate;
        std::vector<double> values;
    };
    void runFilter(CAudioParamLock* lock, const CAudioParamValueBlock& block,
                   CAudioParamWriteContext& context) override;
    std::vector<Run> runs;
    // When set, every run writes the first value + 1 into this parameter's
    // group 0 (with the run's context).
    CAudioParam* destination = nullptr;
};

class RecordingDeferred : public CAudioParamDeferredListener {
public:
    void deliverNotification(std::uint32_t id, double value) override;
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, double>> delivered;
    std::size_t count() {
        std::lock_guard<std::mutex> guard(mutex);
        return delivered.size();
    }
};

// An in-memory shared store: items as bytes; writes notify the item's
// listeners in the writing thread, with the store's mutex released.
class TestStore : public CAudioParamSharedStore {
public:
    CString readString(const CString& name, const CString& defaultText) override;
    void writeString(const CString& name, const CString& text, void* source) override;
    void read(const CString& name, CByteBuffer& out, std::uint32_t chunkId) override;
    void write(const CString& name, const CByteBuffer& bytes, void* source, std::uint32_t chunkId) override;
    void attachItemListener(CAudioParamSharedStoreListener* listener, const CString& name) override;
    void detachItemListener(CAudioParamSharedStoreListener* listener) override;

    // Sets an item's text as another program would (source null or given).
    void put(const std::string& name, const std::string& text, void* source = nullptr);
    std::string text(const std::string& name);
    int writeCount(const std::string& name);

private:
    void notify(const std::string& name, void* source);
    std::recursive_mutex mMutex;
    std::map<std::string, std::pair<std::uint32_t, std::vector<std::uint8_t>>> mItems;
    std::map<std::string, int> mWrites;
    std::map<CAudioParamSharedStoreListener*, std::string> mListeners;
};

// Collects log lines while alive.
class LogLines : public CConsole {
public:
    LogLines();
    ~LogLines() override;
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override { lines.emplace_back(text); }
    bool contains(const std::string& text) const;
    std::vector<std::string> lines;

private:
    CConsole* mPrevious;
};

// Registers the test tags ("test:prm3-...") once.
void registerWorldCreators();

// An instance root with "audio-env" and "param-collector" (env "^audio-env").
class ParamWorld {
public:
    ParamWorld();
    ~ParamWorld();
    ParamWorld(const ParamWorld&) = delete;
    ParamWorld& operator=(const ParamWorld&) = delete;

    // A child of the root by test tag ("env", "collector", "registry",
    // "converter", "object"), with attributes, passes run.
    CObject* add(const char* kind, const char* name,
                 std::initializer_list<std::pair<const char*, const char*>> attrs = {});
    TestRegistry* addRegistry(const char* name, const char* hierarchy, bool enumerated = false);
    // A parameter of the collector with a description attached.
    CAudioParam* param(const char* fullName, const InfoSetup& chanDesc);

    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    std::vector<CAudioParamInfo*> infos;
};

// Fixture with a shared object registered (as start-up does) and one world.
class ParamWorldFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    ParamWorld* world = nullptr;
    CObject* shared = nullptr;

private:
    CObject* mPreviousShared = nullptr;
};

}  // namespace prm3
