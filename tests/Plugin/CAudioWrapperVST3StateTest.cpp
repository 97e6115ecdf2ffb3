// The host's state through the component: what a damaged programs record
// does to setState and to the instance, and what the host holds after a
// load.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "VST3AdaptorTestSupport.h"
#include "VST3HostProcess.h"
#include "WrapperTestSupport.h"

namespace vst3statetest {

using namespace vst3adaptortest;
using Bytes = std::vector<char>;

// "aprg": the mark between the state's values and its programs.
constexpr std::uint32_t kProgramsMark = 0x67727061u;

Bytes stateOf(Adaptor& host) {
    vst3test::TestStream stream;
    EXPECT_EQ(host.component->getState(&stream), kResultOk);
    return stream.bytes;
}

tresult load(Adaptor& host, const Bytes& bytes) {
    vst3test::TestStream stream;
    stream.bytes = bytes;
    return host.component->setState(&stream);
}

// A state's content, taken apart: the preset of the values, then the
// current program and the programs.
struct StateRecord {
    CAudioPreset values;
    std::uint32_t current = 0;
    CAudioPresetBank programs;
    // Written back behind the values: the programs record as it is, with
    // the program count as given (-1: the bank's own count).
    Bytes chunk(std::int64_t programCount = -1) const {
        CWriteSeqBuffer out;
        EXPECT_EQ(wrappertest::errorLines(values.save(out)), "");
        EXPECT_EQ(wrappertest::errorLines(CAudioStreamIO::writeU32(out, kProgramsMark)), "");
        EXPECT_EQ(wrappertest::errorLines(CAudioStreamIO::writeU32(out, current)), "");
        EXPECT_EQ(wrappertest::errorLines(out.writeString(programs.name)), "");
        const std::uint32_t count = std::uint32_t(programCount < 0 ? programs.presets.count() : programCount);
        EXPECT_EQ(wrappertest::errorLines(CAudioStreamIO::writeU32(out, count)), "");
        for (const CAudioPreset* program : programs.presets)
            EXPECT_EQ(wrappertest::errorLines(program->save(out)), "");
        CByteBuffer payload;
        out.getData(payload);
        CWriteSeqBuffer chunk;
        EXPECT_EQ(wrappertest::errorLines(chunk.writeCompressedData(payload, CAudioPreset::kChunkId)), "");
        CByteBuffer bytes;
        chunk.getData(bytes);
        return Bytes(bytes.data(), bytes.data() + bytes.size());
    }
};

StateRecord recordOf(const Bytes& state) {
    StateRecord record;
    CMemoryReader reader(reinterpret_cast<const std::uint8_t*>(state.data()), std::int32_t(state.size()));
    CByteBuffer payload;
    EXPECT_EQ(wrappertest::errorLines(reader.readCompressedData(payload, CAudioPreset::kChunkId)), "");
    CMemoryReader content(payload);
    EXPECT_EQ(wrappertest::errorLines(record.values.load(content)), "");
    std::uint32_t mark = 0;
    EXPECT_EQ(wrappertest::errorLines(CAudioStreamIO::readU32(content, &mark)), "");
    EXPECT_EQ(mark, kProgramsMark);
    EXPECT_EQ(wrappertest::errorLines(CAudioStreamIO::readU32(content, &record.current)), "");
    EXPECT_EQ(wrappertest::errorLines(record.programs.load(content)), "");
    return record;
}

// Every value of the preset three bytes long.
void damageValues(CAudioPreset& preset) {
    for (auto* node = preset.entries.first(); node; node = node->next()) {
        const std::uint8_t three[3] = {1, 2, 3};
        node->value.assign(three, 3);
    }
}

// A saved session: program 3 current, renamed and edited, program 5
// renamed. Each damaged version of its programs record makes setState fail
// on an instance that sits on program 1 with other values, and the
// instance's state stays byte for byte what it was; the record as written
// loads (the damage alone makes the difference).
TEST(VST3State, ADamagedProgramsRecordFailsTheLoadAndChangesNothing) {
    StateRecord saved;
    {
        Adaptor source;
        CAudioParamRegistry* registry = source.plugin->paramRegistry;
        ASSERT_GE(registry->getProgramCount(), 6);
        registry->setCurrentProgram(3, nullptr);
        registry->renamePreset(3, CString("Saved"), nullptr);
        registry->renamePreset(5, CString("Other"), nullptr);
        source.ext(source.idOf("Depth"))->setNormalized(0.875);
        source.ext(source.idOf("DryMix"))->setNormalized(0.125);
        saved = recordOf(stateOf(source));
    }
    const std::int32_t programs = saved.programs.presets.count();
    ASSERT_EQ(saved.current, 3u);

    struct Case {
        const char* what;
        std::function<Bytes()> chunk;
    };
    const std::vector<Case> cases = {
        {"current program one past the last",
         [&] {
             StateRecord r = saved;
             r.current = std::uint32_t(programs);
             return r.chunk();
         }},
        {"current program -1",
         [&] {
             StateRecord r = saved;
             r.current = 0xFFFFFFFFu;
             return r.chunk();
         }},
        {"every value of program 5 three bytes long",
         [&] {
             StateRecord r = saved;
             damageValues(r.programs.presets[5]);
             return r.chunk();
         }},
        {"every value of the current program three bytes long",
         [&] {
             StateRecord r = saved;
             damageValues(r.programs.presets[3]);
             return r.chunk();
         }},
        {"one program less", [&] {
             StateRecord r = saved;
             r.programs.presets.setCount(programs - 1);
             return r.chunk();
         }},
        {"one program more", [&] {
             StateRecord r = saved;
             r.programs.presets.addCopy(saved.programs.presets[0]);
             return r.chunk();
         }},
        {"a program count of -1 (the programs follow)", [&] { return saved.chunk(0xFFFFFFFFu); }},
        {"a program count of 0 (the programs follow)", [&] { return saved.chunk(0); }},
        {"a program count one short (the last program follows)", [&] { return saved.chunk(programs - 1); }},
    };

    Adaptor host;
    CAudioParamRegistry* registry = host.plugin->paramRegistry;
    registry->setCurrentProgram(1, nullptr);
    registry->renamePreset(0, CString("First"), nullptr);
    host.ext(host.idOf("Depth"))->setNormalized(0.25);
    const Bytes before = stateOf(host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row from the same start, whatever the one before did.
        ASSERT_EQ(load(host, before), kResultOk);
        ASSERT_EQ(stateOf(host), before);
        EXPECT_EQ(load(host, c.chunk()), kResultFalse);
        EXPECT_EQ(stateOf(host), before);
        EXPECT_EQ(registry->getCurrentProgram(), 1);
        EXPECT_EQ(std::string(registry->getProgramName(0).cText()), "Onds:First");
        EXPECT_NEAR(host.ext(host.idOf("Depth"))->getNormalized(), 0.25, 1e-9);
    }

    // The record undamaged loads whole.
    ASSERT_EQ(load(host, saved.chunk()), kResultOk);
    EXPECT_EQ(registry->getCurrentProgram(), 3);
    EXPECT_EQ(std::string(registry->getProgramName(3).cText()), "Onds:Saved");
    EXPECT_EQ(std::string(registry->getProgramName(5).cText()), "Onds:Other");
    EXPECT_NEAR(host.ext(host.idOf("Depth"))->getNormalized(), 0.875, 1e-9);
}

// A host that keeps its own value of each parameter, as Ardour 7.3 does:
// the plug-in's edits set it, and it restores its stored controls itself,
// without setting the controller. Either way the value also goes to the
// plug-in with the host's next block.
class HostWithOwnValues : public RecordingHandler {
public:
    tresult performEdit(ParamID id, ParamValue value) override {
        RecordingHandler::performEdit(id, value);
        if (id != 999) take(id, value);
        return kResultOk;
    }
    void take(ParamID id, double value) {
        values[id] = float(value);
        changes.addPoint(id, 0, double(float(value)));
    }

    std::map<ParamID, float> values;
    vst3host::HostParameterChanges changes;
};

// A session whose stored controls (0.1) disagree with the plug-in's state:
// after the host restored its controls and loaded the state, and ran a
// block, the host and the plug-in hold the state's values, those that equal
// the defaults (DryMix, WetCut) among them. An A/B swap to the same values
// then still sends nothing.
TEST(VST3State, EveryValueTheStateSetsReachesTheHost) {
    Bytes saved;
    std::map<int32, double> expected;
    {
        Adaptor source;
        source.ext(source.idOf("Freq"))->setNormalized(0.3);
        source.ext(source.idOf("Depth"))->setNormalized(0.7);
        saved = stateOf(source);
        for (int32 id = 0; id < source.exportedCount(); ++id) expected[id] = source.ext(id)->getNormalized();
    }

    HostWithOwnValues handler;  // outlives the instance
    Adaptor host;
    host.prepare(48000., 256, kSample32);
    host.controller->setComponentHandler(&handler);
    const int32 bypass = host.idOf("Bypass");
    ASSERT_GE(bypass, 0);
    ASSERT_EQ(host.exportedCount(), 8);
    // The plug-in is made: the host reads its values; then it restores the
    // session's controls.
    for (int32 id = 0; id < host.exportedCount(); ++id)
        handler.values[ParamID(id)] = float(host.controller->getParamNormalized(ParamID(id)));
    for (int32 id = 0; id < host.exportedCount(); ++id)
        if (id != bypass) handler.take(ParamID(id), 0.1);
    ASSERT_DOUBLE_EQ(expected[host.idOf("DryMix")], host.controller->getParamNormalized(ParamID(host.idOf("DryMix"))))
        << "a value of the state that equals the controller's copy";

    ASSERT_EQ(load(host, saved), kResultOk);
    vst3host::ProcessBuffers buffers(2, 2, 256, false);
    ASSERT_EQ(buffers.process(host.processor, 256, &handler.changes), kResultOk);
    handler.changes.clear();
    for (int32 id = 0; id < host.exportedCount(); ++id) {
        SCOPED_TRACE(wrappertest::toStd(host.ext(id)->extName));
        EXPECT_FLOAT_EQ(handler.values[ParamID(id)], float(expected[id])) << "the host's value";
        EXPECT_NEAR(host.ext(id)->getNormalized(), expected[id], 1e-6) << "the plug-in's value";
    }

    CAudioParamRegistry* registry = host.plugin->paramRegistry;
    registry->updateShadowPreset();
    handler.calls.clear();
    registry->exchangeShadowPreset();
    EXPECT_EQ(handler.count('p'), 0);
}

}  // namespace vst3statetest
