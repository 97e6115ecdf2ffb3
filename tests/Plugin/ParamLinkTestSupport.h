#pragma once

// For the tests of the parameter and audio messages of the editor link: a
// subscriber that records what it receives, a data provider that records
// the edit gestures it is asked for, a live parameter of the test's own that
// borrows a shipped description, and value blocks written by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "Audio/CAudioInterfaceDataProvider.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Other/CParamInterfaceParamListener.h"
#include "Other/MessageBytes.h"
#include "Plugin/WrapperTestSupport.h"

namespace paramlink {

// A block a subscriber received.
struct Received {
    std::int32_t group = 0;
    std::int32_t first = 0;
    std::int32_t count = 0;
    bool resize = false;
    std::vector<double> values;  // the first value of each element
};

// Records the descriptions ('i' with, '0' without) and value blocks ('v')
// it receives, in order.
class RecordingListener : public CParamInterfaceParamListener {
public:
    ~RecordingListener() override { delete info; }
    CError* onParamInfo(CInputStream& reader) override {
        std::uint32_t has = 0;
        TRV_CHECK(CAudioStreamIO::readU32(reader, &has));
        order += has ? 'i' : '0';
        if (has) {
            TRV_CHECK(CAudioParamInfo::readNew(info, reader));
        } else {
            delete info;
            info = nullptr;
        }
        return nullptr;
    }
    void onParamValues(const CAudioParamValueBlock& block) override {
        order += 'v';
        Received r{block.group, block.first, block.count, block.resize, {}};
        const std::int32_t esize = block.format.elementSize;
        for (std::int32_t e = 0; block.values && e < block.count; ++e) r.values.push_back(block.values[e * esize]);
        blocks.push_back(r);
    }
    // The first value of the last block of a group (NaN when none came).
    double lastValue(std::int32_t group = 0) const {
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
            if (it->group == group && !it->values.empty()) return it->values.back();
        return __builtin_nan("");
    }
    void clear() {
        order.clear();
        blocks.clear();
    }

    std::string order;
    std::vector<Received> blocks;
    CAudioParamInfo* info = nullptr;
};

// A data provider that answers fixed numbers and records the edit gestures:
// (parameter, group, element) in call order.
class RecordingProvider : public CAudioInterfaceDataProvider {
public:
    using Edit = std::tuple<CAudioParam*, std::int32_t, std::int32_t>;
    std::int32_t getInternalChannelCount() override { return 6; }
    std::int32_t getGroupCount() override { return 3; }
    std::int32_t getInputChannelCount() override { return 5; }
    std::int32_t getOutputChannelCount() override { return 4; }
    std::int32_t getSidechainChannelCount() override { return 1; }
    double getSampleRate() override { return 88200.0; }
    void beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override {
        begins.emplace_back(param, group, element);
    }
    void endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override {
        ends.emplace_back(param, group, element);
    }
    void importChannelLabels() override { ++imports; }

    std::vector<Edit> begins;
    std::vector<Edit> ends;
    int imports = 0;
};

// A live parameter of that name with the description of the parameter
// `from` (whose defaults it takes as its values).
inline CAudioParam* borrowedParam(CAudioParamCollector* collector, const char* name, const char* from) {
    CAudioParam* source = collector->getParam(CString(from));
    EXPECT_NE(source->info, nullptr) << from;
    CAudioParam* param = collector->getParam(CString(name));
    CAudioParamWriteContext context;
    param->setInfo(source->info, nullptr, context);
    return param;
}

// A value block of numbers as written on the wire: the eight header words,
// then the values.
inline msgbytes::MessageBytes blockBytes(std::int32_t group, std::int32_t first, const std::vector<double>& values,
                                  std::uint32_t elementSize = 1, std::uint32_t dataType = 0,
                                  std::uint32_t singleGroup = 0, std::uint32_t singleElement = 0,
                                  std::uint32_t resize = 0) {
    msgbytes::MessageBytes bytes;
    bytes.u32(std::uint32_t(group)).u32(std::uint32_t(first));
    bytes.u32(std::uint32_t(values.size() / (elementSize ? elementSize : 1))).u32(resize);
    bytes.u32(elementSize).u32(dataType).u32(singleGroup).u32(singleElement);
    for (double v : values) bytes.f64(v);
    return bytes;
}

// A block of numbers over caller-owned values, in the parameter's format.
inline CAudioParamValueBlock numberBlock(CAudioParam* param, std::int32_t group, std::int32_t first,
                                         const std::vector<double>& values) {
    CAudioParamValueBlock block;
    block.group = group;
    block.first = first;
    block.count = std::int32_t(values.size());
    block.resize = false;
    block.format = param->values.getFormat();
    block.values = values.data();
    block.data = &param->values.getData();
    return block;
}

}  // namespace paramlink
