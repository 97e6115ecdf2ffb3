#pragma once

// Reading and writing the live parameters of a test instance as a user (an
// editor, a host) would, a snapshot of every stored parameter, a counter of
// the writes of one parameter, and application-data stores in a temporary
// folder installed for one test.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamListener.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioPreset.h"
#include "Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CMemoryReader.h"
#include "Core/CScopedLock.h"
#include "Core/CWriteSeqBuffer.h"
#include "Plugin/WrapperTestSupport.h"

namespace wrappertest {

// The values of one group (one value per element), read under the
// parameter's lock.
inline std::vector<double> numbersOf(CAudioParam* param, std::int32_t group = 0) {
    CScopedLock<CRecursiveMutex> guard(param->mutex);
    std::vector<double> out;
    const CAudioParamStorage& values = param->values;
    const double* data = values.getGroupValues(group);
    const std::int32_t esize = values.getFormat().elementSize;
    for (std::int32_t e = 0; data && e < values.getElementCount(group); ++e) out.push_back(data[e * esize]);
    return out;
}

// The texts of group 0 of a text parameter.
inline std::vector<std::string> textsOf(CAudioParam* param) {
    CScopedLock<CRecursiveMutex> guard(param->mutex);
    std::vector<std::string> out;
    for (std::int32_t e = 0; e < param->values.getElementCount(0); ++e)
        out.push_back(toStd(param->getStringValue(0, e)));
    return out;
}

// Writes group as exactly these numbers (no undo, source: nobody).
inline void writeNumbers(CAudioParam* param, const std::vector<double>& numbers, std::int32_t group = 0) {
    CAudioParamValueBlock block;
    block.group = group;
    block.first = 0;
    block.count = std::int32_t(numbers.size());
    block.resize = true;
    block.format = param->values.getFormat();
    block.values = numbers.data();
    block.data = &param->values.getData();
    CAudioParamWriteContext context;
    param->setValues(block, nullptr, context);
}

// Writes group 0 of a text parameter as exactly these texts.
inline void writeTexts(CAudioParam* param, const std::vector<std::string>& texts) {
    CAudioParamData items;
    std::vector<double> ids;
    for (const std::string& t : texts) ids.push_back(double(items.addString(CString(t.c_str()))));
    CAudioParamValueBlock block;
    block.group = 0;
    block.first = 0;
    block.count = std::int32_t(ids.size());
    block.resize = true;
    block.format = param->values.getFormat();
    block.values = ids.data();
    block.data = &items;
    CAudioParamWriteContext context;
    param->setValues(block, nullptr, context);
}

// One element of a text parameter.
inline void writeText(CAudioParam* param, std::int32_t element, const char* text) {
    CAudioParamWriteContext context;
    param->setString(0, element, CString(text), nullptr, nullptr, context);
}

// Every parameter that the master registry stores (storable or persistent),
// every group, every value; texts for text parameters.
using Snapshot = std::map<std::string, std::vector<std::vector<std::string>>>;

inline Snapshot snapshotOf(CAudioParamRegistry* registry) {
    Snapshot out;
    CScopedLock<CRecursiveMutex> guard(registry->paramMapMutex);
    registry->flushPendingParams();
    for (auto* node = registry->params.first(); node; node = node->next()) {
        CAudioParam* param = node->value;
        CScopedLock<CRecursiveMutex> lock(param->mutex);
        if (!param->info || !(param->info->isStorable || param->info->isPersistent)) continue;
        const CAudioParamStorage& values = param->values;
        std::vector<std::vector<std::string>> groups;
        for (std::int32_t g = 0; g < values.getGroupCount(); ++g) {
            std::vector<std::string> items;
            const double* data = values.getGroupValues(g);
            const std::int32_t n = values.getElementCount(g) * values.getFormat().elementSize;
            for (std::int32_t k = 0; data && k < n; ++k) {
                if (values.getFormat().dataType == CAudioParamFormat::kTypeString) {
                    items.push_back("'" + toStd(values.getData().getString(CAudioParamValueBlock::idOf(data[k]))) +
                                    "'");
                } else {
                    char text[40];
                    std::snprintf(text, sizeof text, "%.17g", data[k]);
                    items.push_back(text);
                }
            }
            groups.push_back(items);
        }
        out[toStd(param->getFullName())] = groups;
    }
    return out;
}

// Counts the writes of one parameter.
class CWriteCounter final : public CAudioParamListener {
public:
    CWriteCounter(CAudioParamCollector* collector, CAudioParam* param) : mCollector(collector), mParam(param) {
        mCollector->attachListener(this, mParam);
    }
    ~CWriteCounter() { mCollector->detachListener(this, mParam); }
    CWriteCounter(const CWriteCounter&) = delete;
    CWriteCounter& operator=(const CWriteCounter&) = delete;

    void onParamUpdate(const CAudioParamUpdateInfo&) override { ++count; }

    int count = 0;

private:
    CAudioParamCollector* mCollector;
    CAudioParam* mParam;
};

// A preset as the registry hands it out: factory preset index, or the
// current state (factory false, index -1).
inline CAudioPreset acquiredPresetOf(CAudioParamRegistry* registry, bool factory, std::int32_t index) {
    CWriteSeqBuffer out;
    EXPECT_EQ(errorLines(registry->acquirePreset(factory, index, -1, out)), "");
    CByteBuffer bytes;
    out.getData(bytes);
    CMemoryReader reader(bytes);
    CAudioPreset preset;
    EXPECT_EQ(errorLines(preset.load(reader)), "");
    return preset;
}

// The application-data stores of a temporary folder (create it before the
// instance, so that the instance goes first).
using apptest::CTempAppData;

// An initialised and bound test instance (init, then postInit).
inline std::unique_ptr<CTestAudioWrapper> makeBoundWrapper() {
    auto wrapper = std::make_unique<CTestAudioWrapper>();
    const std::string error = errorLines(wrapper->init());
    EXPECT_EQ(error, "");
    if (!error.empty()) return nullptr;
    wrapper->postInit();
    return wrapper;
}

}  // namespace wrappertest
