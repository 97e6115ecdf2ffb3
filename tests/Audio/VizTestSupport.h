#pragma once

// Visualisation test support: a fixture with a fresh process-wide slot
// table, a shared tree that holds "audio.param-enable-viz", and instance
// worlds (environment, parameter collector) with a visualisation collector;
// helpers that run the instance core's block start and that decode a
// "viz-data" payload.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Core/CByteBuffer.h"
#include "Core/CWriteSeqBuffer.h"
#include "ParamTestWorld.h"

namespace viztest {

// The main process's output meter and the export-slot parameter, by path.
const char* const kMeter = "plugin.modMain.modMeterOut";
const char* const kSlotParam = "plugin.export-slot";

// Bytes an output stream collected.
std::vector<std::uint8_t> bytesOf(CWriteSeqBuffer& buffer);

// A decoded "viz-data" payload.
struct DecodedRecord {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::uint32_t group = 0;
    double timeStamp = 0.0;
    std::int32_t slot = 0;
    double level = 0.0;
};
struct DecodedBlock {
    std::string name;
    std::vector<DecodedRecord> records;
};
struct DecodedVizData {
    double time = 0.0;
    std::vector<DecodedBlock> blocks;
    bool ok = false;       // the whole payload read, terminator included
    std::size_t size = 0;  // bytes of the payload
};
DecodedVizData decodeVizData(const std::vector<std::uint8_t>& bytes);

// A meter record.
CAudioVizDataMeter* makeMeter(double level, std::uint32_t group = 0, double time = 0.0);

// One instance: environment, parameter collector and "viz-collector".
class VizInstance {
public:
    // exportSlotParam: full name of the export slot parameter, or "" (no
    // export slots).
    explicit VizInstance(const std::string& exportSlotParam = "", const std::string& option1 = "",
                         const std::string& option2 = "");
    ~VizInstance();

    // The instance core's block start: takes the pending changes and the
    // slots-dirty flag under the hand-off lock, processes them, frees the
    // list, then advances the stream time by seconds.
    void block(double seconds = 0.01);
    // The value of group 0, element 0 of a parameter (writers' copy), or -1
    // when it holds none.
    double value(const std::string& fullName);
    // A request of a reader (an editor's client id): writes the viz-data
    // payload and decodes it.
    DecodedVizData request(double rate = 30.0, std::int32_t reader = CAudioVizCollector::kNoReader);

    prm3::ParamWorld world;
    CAudioVizCollector* viz = nullptr;
    std::string buildError;
};

// Shared tree with "audio.param-enable-viz", and a fresh slot table.
class VizFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CObject* shared = nullptr;

private:
    CObject* mPreviousShared = nullptr;
};

// The parameter names the collector reads besides its attributes.
constexpr const char* kGroupNames = "plugin.modMain.io-params.group-names";
constexpr const char* kInstanceName = "plugin.modMain.instance-name";
constexpr const char* kTrackName = "plugin.modMain.host-track-name";

}  // namespace viztest
