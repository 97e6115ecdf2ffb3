#include <benchmark/benchmark.h>

#include <string>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizData.h"
#include "BenchObjects.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CParamInterface.h"
#include "UI/CVizExchange.h"
#include "UI/CVizListener.h"

// One tick of the visualisation exchange with 16 level-meter listeners, each
// on a stream of its own: the tick (idle counting, rate estimate, request)
// and a "viz-data" payload of 64 meter records (4 per stream) read and
// delivered.
//
// Goal: under 50 us, so that meters at 30 frames per second cost well under
// 1 % of a core.

namespace {

// A connector that accepts every message and sends it nowhere.
class SilentConnector : public CParamInterfaceClientConnector {
    TRV_OBJECT_CLASS(SilentConnector, CParamInterfaceClientConnector)
public:
    bool sendToBase(const CByteBuffer&) override { return true; }
};

}  // namespace

TRV_CLASS_INFO_BEGIN(SilentConnector)
TRV_CLASS_INFO_END

namespace {

const CCreatorTableEntry kCreators[] = {
    creatorRow<SilentConnector>("bench:viz-connector"),
    creatorRow<CAudioInterfaceClient>("bench:viz-client"),
    creatorRow<CVizExchange>("bench:viz-exchange"),
    TRV_CREATOR_END,
};

// What a meter keeps of a frame.
class BenchMeter : public CVizListener {
public:
    void onVizReset() override { level = 0.0; }
    void onVizFrame(const CString&, const CAudioVizData& data) override {
        level = static_cast<const CAudioVizDataMeter&>(data).level;
        ++frames;
    }
    double level = 0.0;
    long frames = 0;
};

class ExchangeWorld {
public:
    static constexpr int kMeters = 16;
    static constexpr int kRecordsPerMeter = 4;

    ExchangeWorld() {
        root = benchobj::newRoot(kCreators);
        benchobj::create(root, "bench:viz-connector", "connector", {});
        benchobj::create(root, "bench:viz-client", "client", {{"client-connector", "connector"}});
        exchange = dynamic_cast<CVizExchange*>(
            benchobj::create(root, "bench:viz-exchange", "viz-exchange", {{"interface-client", "client"}}));
        if (!exchange) return;
        for (int i = 0; i < kMeters; ++i)
            exchange->addListener(&meters[i], CString(name(i).c_str()), -1, -1, -1);

        // The payload: time 1, per stream 4 records (two channels, two
        // periods) due at once, the closing 0.
        CWriteSeqBuffer out;
        const double time = 1.0;
        run(CAudioStreamIO::writeF64Array(out, &time, 1));
        for (int i = 0; i < kMeters; ++i) {
            run(CAudioStreamIO::writeU32(out, kRecordsPerMeter));
            run(out.writeString(CString(name(i).c_str())));
            for (int r = 0; r < kRecordsPerMeter; ++r) {
                CAudioVizDataMeter record;
                record.channel = std::uint32_t(r % 2);
                record.timeStamp = 0.9 + 0.01 * r;
                record.level = 0.25;
                record.peak = 0.5;
                CWriteSeqBuffer body;
                run(record.save(body));
                CByteBuffer bytes;
                body.getData(bytes);
                run(CAudioStreamIO::writeU32(out, record.type));
                run(CAudioStreamIO::writeU32(out, bytes.size()));
                run(out.write(bytes.data(), std::int32_t(bytes.size())));
            }
        }
        run(CAudioStreamIO::writeU32(out, 0));
        out.getData(payload);
    }
    ~ExchangeWorld() { CObject::destroy(root); }

    static std::string name(int i) { return "plugin.modMain.modMeter" + std::to_string(i); }
    static void run(CError* error) { CError::logAndDestroy(error); }

    CObject* root = nullptr;
    CVizExchange* exchange = nullptr;
    BenchMeter meters[kMeters];
    CByteBuffer payload;
};

void BM_VizExchangeTick16Meters(benchmark::State& state) {
    QuietLog quiet;
    ExchangeWorld world;
    if (!world.exchange) {
        state.SkipWithError("no exchange");
        return;
    }
    CMemoryReader reader(world.payload);
    for (auto _ : state) {
        ExchangeWorld::run(world.exchange->onTimer());
        reader.pointAt(world.payload.data(), std::int32_t(world.payload.size()));
        ExchangeWorld::run(world.exchange->onVizData(reader));
    }
    long frames = 0;
    for (const BenchMeter& meter : world.meters) frames += meter.frames;
    state.counters["frames/tick"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_VizExchangeTick16Meters)->Unit(benchmark::kMicrosecond);

}  // namespace
