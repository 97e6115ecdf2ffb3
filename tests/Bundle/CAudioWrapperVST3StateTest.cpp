// The state chunk through the host's stream, across the module boundary:
// saving on one instance and loading on another, and the host streams and
// chunks that must be refused without changing anything.

#include <cmath>
#include <cstring>
#include <vector>

#include "BundleTestSupport.h"

using namespace bundletest;

namespace {

// A host stream whose writes fail, or come back short.
class FailingWriteStream : public vst3host::HostMemoryStream {
public:
    explicit FailingWriteStream(bool shortWrites) : mShort(shortWrites) {}
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        if (!mShort) {
            if (numBytesWritten) *numBytesWritten = 0;
            return kResultFalse;
        }
        return HostMemoryStream::write(buffer, numBytes > 1 ? numBytes - 1 : numBytes, numBytesWritten);
    }

private:
    bool mShort;
};

class BundleState : public ::testing::Test {
protected:
    void SetUp() override {
        loaded.load();
        ASSERT_TRUE(loaded.module);
        first = loaded.create();
        second = loaded.create();
        ASSERT_TRUE(first && second);
    }

    // The exported parameters (all but the program parameter, which is last).
    static int32 exportedCount(vst3host::VST3Plugin& plugin) { return plugin.controller()->getParameterCount() - 1; }
    static std::vector<double> values(vst3host::VST3Plugin& plugin) {
        std::vector<double> out;
        for (int32 i = 0; i < exportedCount(plugin); ++i) out.push_back(plugin.controller()->getParamNormalized(i));
        return out;
    }
    static std::vector<std::uint8_t> state(vst3host::VST3Plugin& plugin) {
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(plugin.getState(bytes), kResultOk);
        return bytes;
    }
    // Moves every exported parameter of plugin away from its default.
    static void editAll(vst3host::VST3Plugin& plugin) {
        IEditController* controller = plugin.controller();
        for (int32 i = 0; i < exportedCount(plugin); ++i) {
            const double current = controller->getParamNormalized(i);
            const double target = current < 0.5 ? 0.75 + 0.01 * (i % 10) : 0.2 + 0.01 * (i % 10);
            EXPECT_EQ(controller->setParamNormalized(ParamID(i), target), kResultOk);
        }
    }

    LoadedModule loaded;
    std::unique_ptr<vst3host::VST3Plugin> first;
    std::unique_ptr<vst3host::VST3Plugin> second;
};

}  // namespace

TEST_F(BundleState, ASecondInstanceTakesOverEveryParameter) {
    ASSERT_GT(exportedCount(*first), 0);
    const std::vector<double> defaults = values(*second);
    editAll(*first);
    const std::vector<double> edited = values(*first);
    const std::vector<std::uint8_t> saved = state(*first);
    ASSERT_GE(saved.size(), 12u);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "aprs");

    ASSERT_EQ(second->setState(saved), kResultOk);
    const std::vector<double> restored = values(*second);
    ASSERT_EQ(restored.size(), edited.size());
    for (std::size_t i = 0; i < edited.size(); ++i) {
        // A switch (the bypass) stores the step the host's value selects.
        ParameterInfo info;
        ASSERT_EQ(second->controller()->getParameterInfo(int32(i), info), kResultOk);
        const double expected =
            info.stepCount > 0 ? std::round(edited[i] * info.stepCount) / info.stepCount : edited[i];
        EXPECT_NEAR(restored[i], expected, 1e-3) << "parameter " << i;
        EXPECT_NE(restored[i], defaults[i]) << "parameter " << i;
    }
    // The second instance now saves the very same chunk.
    EXPECT_EQ(state(*second), saved);

    // And a freshly loaded module takes it too.
    first.reset();
    second.reset();
    loaded.module->unload();
    loaded.load();
    ASSERT_TRUE(loaded.module);
    auto fresh = loaded.create();
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->setState(saved), kResultOk);
    EXPECT_EQ(state(*fresh), saved);
}

TEST_F(BundleState, RefusesNullStreams) {
    EXPECT_EQ(first->component()->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(first->component()->setState(nullptr), kInvalidArgument);
    // The controller keeps no state of its own.
    vst3host::HostMemoryStream* stream = new vst3host::HostMemoryStream;
    EXPECT_EQ(first->controller()->getState(stream), kNotImplemented);
    EXPECT_EQ(first->controller()->setState(stream), kNotImplemented);
    EXPECT_EQ(stream->refCount(), 1u);
    stream->release();
}

TEST_F(BundleState, BadChunksAndShortReadsChangeNothing) {
    editAll(*first);
    const std::vector<std::uint8_t> good = state(*first);
    const std::vector<std::uint8_t> before = state(*second);
    const std::vector<double> valuesBefore = values(*second);

    std::vector<std::uint8_t> alteredSize = good;
    alteredSize[4] ^= 0x01;
    std::vector<std::uint8_t> wrongId = good;
    wrongId[0] = 'b';
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    const std::vector<std::uint8_t> headOnly(good.begin(), good.begin() + 8);
    std::vector<std::uint8_t> damaged = good;
    for (std::size_t i = 14; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;

    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& bytes;
    };
    const std::vector<std::uint8_t> empty;
    const Case cases[] = {{"empty", empty},          {"head only", headOnly}, {"truncated", truncated},
                          {"altered size", alteredSize}, {"wrong id", wrongId}, {"damaged", damaged}};
    for (const Case& c : cases) {
        EXPECT_EQ(second->setState(c.bytes), kResultFalse) << c.what;
        EXPECT_EQ(values(*second), valuesBefore) << c.what;
    }

    // A host stream that reports short reads although the bytes are there:
    // what it did not deliver must not count as read.
    for (int32 limit : {0, 3, 11}) {
        vst3host::HostMemoryStream* stream = new vst3host::HostMemoryStream(good);
        stream->readLimit = limit;
        EXPECT_EQ(second->component()->setState(stream), kResultFalse) << "read limit " << limit;
        stream->release();
    }
    EXPECT_EQ(values(*second), valuesBefore);
    EXPECT_EQ(state(*second), before);

    // The good chunk still loads.
    EXPECT_EQ(second->setState(good), kResultOk);
    EXPECT_EQ(state(*second), good);
}

TEST_F(BundleState, AFailingHostWriteIsReported) {
    for (bool shortWrites : {false, true}) {
        FailingWriteStream* stream = new FailingWriteStream(shortWrites);
        EXPECT_EQ(first->component()->getState(stream), kResultFalse) << (shortWrites ? "short" : "failed");
        EXPECT_EQ(stream->refCount(), 1u);
        stream->release();
    }
}
