// The instance's state: the host's "aprs" chunk saved and loaded, the memory
// chunks with and without prefix, and what damaged or hostile chunks do (an
// error, and no parameter changed).

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Plugin/WrapperParamSupport.h"

using namespace wrappertest;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes toBytes(const CByteBuffer& buffer) { return Bytes(buffer.data(), buffer.data() + buffer.size()); }

Bytes takeBytes(CWriteSeqBuffer& out) {
    CByteBuffer buffer;
    out.getData(buffer);
    return toBytes(buffer);
}

void putU32(Bytes& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// A compressed chunk of payload with the given id, written by the
// foundation's chunk writer.
Bytes chunkOf(const Bytes& payload, std::uint32_t id) {
    CByteBuffer data;
    data.assign(payload.data(), std::uint32_t(payload.size()));
    CWriteSeqBuffer out;
    EXPECT_EQ(errorLines(out.writeCompressedData(data, id)), "");
    return takeBytes(out);
}

// A chunk's size field set to size, its check value made to match.
Bytes withSize(Bytes chunk, std::uint32_t size) {
    putU32(chunk, 4, size);
    putU32(chunk, 8, std::uint32_t(adler32(1, chunk.data() + 4, 4)));
    return chunk;
}

Bytes saveStateOf(CTestAudioWrapper& w) {
    CWriteSeqBuffer out;
    EXPECT_EQ(errorLines(w.saveState(&out)), "");
    return takeBytes(out);
}

std::string loadStateFrom(CTestAudioWrapper& w, const Bytes& bytes) {
    CMemoryReader reader(bytes.data(), std::int32_t(bytes.size()));
    return errorLines(w.loadState(&reader));
}

// Writes every stored parameter (every group it has, and group 5 of those
// with groups) away from its default: floats to their maximum (group 0) or
// minimum, texts to a text of their own.
void changeEveryStoredParam(CAudioParamRegistry* registry) {
    std::vector<CAudioParam*> params;
    {
        CScopedLock<CRecursiveMutex> guard(registry->paramMapMutex);
        registry->flushPendingParams();
        for (auto* node = registry->params.first(); node; node = node->next()) params.push_back(node->value);
    }
    for (CAudioParam* param : params) {
        const CAudioParamInfo* info = param->info;
        if (!info || !(info->isStorable || info->isPersistent)) continue;
        std::int32_t groups = param->values.getGroupCount();
        if (groups < 1) groups = 1;
        if (!info->isSingleGroup && groups < 6) groups = 6;
        for (std::int32_t g = 0; g < groups; ++g) {
            if (info->isSingleGroup && g > 0) break;
            if (info->dataType == CAudioParamFormat::kTypeString) {
                std::int32_t n = param->values.getElementCount(g);
                if (n < 1) n = 1;
                std::vector<std::string> texts;
                for (std::int32_t e = 0; e < n; ++e) texts.push_back("t" + std::to_string(g) + "." + std::to_string(e));
                if (g == 0) writeTexts(param, texts);
            } else if (info->dataType == CAudioParamFormat::kTypeFloat && !info->maxValues.isEmpty() &&
                       !info->minValues.isEmpty()) {
                std::int32_t n = param->values.getElementCount(g);
                if (n < 1) n = 1;
                const double v = g == 0 ? info->maxValues[0] : info->minValues[0];
                writeNumbers(param, std::vector<double>(std::size_t(n), v), g);
            }
        }
    }
}

class CAudioWrapperStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        w = makeBoundWrapper();
        ASSERT_TRUE(w);
        defaults = snapshotOf(w->paramRegistry);
        baseline = saveStateOf(*w);
        changeEveryStoredParam(w->paramRegistry);
        changed = snapshotOf(w->paramRegistry);
        ASSERT_NE(changed, defaults);
        state = saveStateOf(*w);
        // Back to the defaults: a failed load below must leave these.
        ASSERT_EQ(loadStateFrom(*w, baseline), "");
        ASSERT_EQ(snapshotOf(w->paramRegistry), defaults);
    }

    // Loads bytes; when that fails no parameter may have changed. Returns
    // the error text.
    std::string loadExpectingNoChangeOnError(const Bytes& bytes) {
        const Snapshot before = snapshotOf(w->paramRegistry);
        const std::string error = loadStateFrom(*w, bytes);
        if (!error.empty()) {
            EXPECT_EQ(snapshotOf(w->paramRegistry), before) << error;
        }
        return error;
    }

    std::unique_ptr<CTestAudioWrapper> w;
    Snapshot defaults;
    Snapshot changed;
    Bytes baseline;
    Bytes state;
};

}  // namespace

TEST_F(CAudioWrapperStateTest, SaveThenLoadIsTheIdentity) {
    ASSERT_GE(state.size(), 12u);
    EXPECT_EQ(std::string(state.begin(), state.begin() + 4), "aprs");
    // The multi-group parameters took part with every group.
    bool sawGroups = false;
    for (const auto& entry : changed) sawGroups = sawGroups || entry.second.size() >= 6;
    EXPECT_TRUE(sawGroups);

    EXPECT_EQ(loadStateFrom(*w, state), "");
    EXPECT_EQ(snapshotOf(w->paramRegistry), changed);
    // Saving again gives the same values.
    const Bytes again = saveStateOf(*w);
    EXPECT_EQ(loadStateFrom(*w, again), "");
    EXPECT_EQ(snapshotOf(w->paramRegistry), changed);
}

TEST_F(CAudioWrapperStateTest, DamagedChunksFailAndChangeNothing) {
    Bytes corrupt = state;
    for (std::size_t i = 20; i < corrupt.size() && i < 60; ++i) corrupt[i] ^= 0x5a;
    Bytes bankChunk;
    {
        CByteBuffer buffer;
        ASSERT_EQ(errorLines(w->getChunk(buffer, false, false)), "");
        bankChunk = toBytes(buffer);
    }
    Bytes sizeAltered = state;
    sizeAltered[4] ^= 0x01;
    Bytes payloadOfNoise = chunkOf(Bytes(200, 0xab), CAudioPreset::kChunkId);
    const Bytes payload = [&] {
        CByteBuffer out;
        CMemoryReader reader(state.data(), std::int32_t(state.size()));
        EXPECT_EQ(errorLines(reader.readCompressedData(out, CAudioPreset::kChunkId)), "");
        return toBytes(out);
    }();
    Bytes cutRecord(payload.begin(), payload.begin() + std::ptrdiff_t(payload.size() / 2));
    Bytes otherProduct = payload;
    // The preset name's registry id ("Onds:...") of another product.
    for (std::size_t i = 4; i + 4 <= otherProduct.size(); ++i)
        if (std::memcmp(&otherProduct[i], "Onds", 4) == 0) {
            otherProduct[i] = 'X';
            break;
        }

    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;  // part of the error text
    };
    const Case cases[] = {
        {"empty stream", Bytes(), ""},
        {"short header", Bytes(state.begin(), state.begin() + 7), ""},
        {"header only", Bytes(state.begin(), state.begin() + 12), ""},
        {"wrong id (a bank)", bankChunk, "Invalid ID"},
        {"size field altered", sizeAltered, "Invalid CRC"},
        {"size field too large", withSize(state, 0x7fffffffu), "too large"},
        {"size above the state limit", withSize(state, 5u * 1024u * 1024u), "too large"},
        {"size one more than inflated", withSize(state, std::uint32_t(payload.size() + 1)), ""},
        {"size one less than inflated", withSize(state, std::uint32_t(payload.size() - 1)), ""},
        {"truncated zlib stream", Bytes(state.begin(), state.end() - 9), ""},
        {"corrupted zlib stream", corrupt, ""},
        {"payload not a preset", payloadOfNoise, ""},
        {"preset record cut short", chunkOf(cutRecord, CAudioPreset::kChunkId), ""},
        {"preset of another product", chunkOf(otherProduct, CAudioPreset::kChunkId), "Incompatible preset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = loadExpectingNoChangeOnError(c.bytes);
        EXPECT_NE(error, "");
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(snapshotOf(w->paramRegistry), defaults);
    }
    // The instance still loads a good chunk afterwards.
    EXPECT_EQ(loadStateFrom(*w, state), "");
    EXPECT_EQ(snapshotOf(w->paramRegistry), changed);
}

TEST_F(CAudioWrapperStateTest, NullStreamsAreErrors) {
    EXPECT_NE(errorLines(w->saveState(nullptr)), "");
    EXPECT_NE(errorLines(w->loadState(nullptr)), "");
}

TEST_F(CAudioWrapperStateTest, MemoryChunksWithAndWithoutPrefix) {
    ASSERT_EQ(loadStateFrom(*w, state), "");
    CByteBuffer buffer;
    ASSERT_EQ(errorLines(w->getChunk(buffer, true, true)), "");
    const Bytes prefixed = toBytes(buffer);
    ASSERT_GT(prefixed.size(), 16u + 12u);
    EXPECT_EQ(Bytes(prefixed.begin(), prefixed.begin() + 16), Bytes(16, 0));
    EXPECT_EQ(std::string(prefixed.begin() + 16, prefixed.begin() + 20), "aprs");

    ASSERT_EQ(loadStateFrom(*w, baseline), "");
    EXPECT_EQ(errorLines(w->setChunk(prefixed.data(), std::int32_t(prefixed.size()), true, true)), "");
    EXPECT_EQ(snapshotOf(w->paramRegistry), changed);

    // Without the prefix flag the zero bytes are read as the id.
    ASSERT_EQ(loadStateFrom(*w, baseline), "");
    const std::string error = errorLines(w->setChunk(prefixed.data(), std::int32_t(prefixed.size()), true, false));
    EXPECT_NE(error.find("Invalid ID"), std::string::npos) << error;
    EXPECT_EQ(snapshotOf(w->paramRegistry), defaults);

    // With the prefix and nothing behind it: accepted, nothing happens.
    EXPECT_EQ(errorLines(w->setChunk(prefixed.data(), 16, true, true)), "");
    EXPECT_EQ(errorLines(w->setChunk(prefixed.data(), 0, true, true)), "");
    EXPECT_EQ(snapshotOf(w->paramRegistry), defaults);

    // A null pointer or a negative count is an error, with or without prefix.
    EXPECT_NE(errorLines(w->setChunk(nullptr, 100, true, true)), "");
    EXPECT_NE(errorLines(w->setChunk(nullptr, 0, true, false)), "");
    EXPECT_NE(errorLines(w->setChunk(prefixed.data(), -1, true, true)), "");
    EXPECT_NE(errorLines(w->setChunk(prefixed.data(), -1, true, false)), "");
    EXPECT_EQ(snapshotOf(w->paramRegistry), defaults);
}

TEST_F(CAudioWrapperStateTest, BankChunkRoundTrip) {
    ASSERT_EQ(loadStateFrom(*w, state), "");
    CByteBuffer buffer;
    ASSERT_EQ(errorLines(w->getChunk(buffer, false, false)), "");
    const Bytes bank = toBytes(buffer);
    EXPECT_EQ(std::string(bank.begin(), bank.begin() + 4), "abnk");

    ASSERT_EQ(loadStateFrom(*w, baseline), "");
    EXPECT_EQ(errorLines(w->setChunk(bank.data(), std::int32_t(bank.size()), false, false)), "");
    EXPECT_EQ(snapshotOf(w->paramRegistry), changed);

    // A preset chunk where a bank is expected fails on the id.
    ASSERT_EQ(loadStateFrom(*w, baseline), "");
    const std::string error = errorLines(w->setChunk(state.data(), std::int32_t(state.size()), false, false));
    EXPECT_NE(error.find("Invalid ID"), std::string::npos) << error;
    EXPECT_EQ(snapshotOf(w->paramRegistry), defaults);
}

// Random and mutated chunks, a fixed number of them from a fixed seed: the
// load never crashes or leaks (the sanitizers watch), and a load that fails
// leaves every parameter as it was.
TEST_F(CAudioWrapperStateTest, FuzzedChunksNeverChangeParametersOnError) {
    const Bytes payload = [&] {
        CByteBuffer out;
        CMemoryReader reader(state.data(), std::int32_t(state.size()));
        EXPECT_EQ(errorLines(reader.readCompressedData(out, CAudioPreset::kChunkId)), "");
        return toBytes(out);
    }();
    ASSERT_FALSE(payload.empty());

    std::mt19937 rng(0x0da115u);
    auto below = [&](std::size_t n) { return n == 0 ? std::size_t(0) : std::size_t(rng() % n); };
    auto randomBytes = [&](std::size_t n) {
        Bytes out(n);
        for (auto& b : out) b = std::uint8_t(rng());
        return out;
    };
    // Flips, overwrites, inserts or removes a few bytes.
    auto mutate = [&](Bytes bytes) {
        const int edits = 1 + int(below(4));
        for (int k = 0; k < edits; ++k) {
            switch (below(5)) {
                case 0:
                    if (!bytes.empty()) bytes[below(bytes.size())] ^= std::uint8_t(1u << below(8));
                    break;
                case 1:
                    if (!bytes.empty()) bytes[below(bytes.size())] = std::uint8_t(rng());
                    break;
                case 2:
                    bytes.insert(bytes.begin() + std::ptrdiff_t(below(bytes.size() + 1)), std::uint8_t(rng()));
                    break;
                case 3:
                    if (!bytes.empty()) bytes.erase(bytes.begin() + std::ptrdiff_t(below(bytes.size())));
                    break;
                default:
                    // A 32-bit field (counts, lengths) set to an extreme.
                    if (bytes.size() >= 4) {
                        static const std::uint32_t extremes[] = {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu,
                                                                 61441u};
                        putU32(bytes, below(bytes.size() - 3), extremes[below(6)]);
                    }
                    break;
            }
        }
        return bytes;
    };

    const int kIterations = 600;
    int failures = 0, successes = 0;
    for (int i = 0; i < kIterations; ++i) {
        Bytes chunk;
        switch (i % 6) {
            case 0:  // noise
                chunk = randomBytes(below(300));
                break;
            case 1:  // a valid chunk cut anywhere
                chunk.assign(state.begin(), state.begin() + std::ptrdiff_t(below(state.size())));
                break;
            case 2:  // a valid chunk with a few bytes changed
                chunk = mutate(state);
                break;
            case 3:  // any size field, with a matching check value
                chunk = withSize(state, std::uint32_t(rng()) >> below(32));
                break;
            case 4:  // a damaged preset record in a sound chunk
                chunk = chunkOf(mutate(payload), CAudioPreset::kChunkId);
                break;
            default:  // noise in a sound chunk
                chunk = chunkOf(randomBytes(below(400)), CAudioPreset::kChunkId);
                break;
        }
        SCOPED_TRACE("iteration " + std::to_string(i));
        const std::string error = loadExpectingNoChangeOnError(chunk);
        if (error.empty()) {
            ++successes;
            ASSERT_EQ(loadStateFrom(*w, baseline), "");
        } else {
            ++failures;
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(failures, kIterations / 2);
    // The instance is intact: the saved state still loads.
    EXPECT_EQ(loadStateFrom(*w, state), "");
    EXPECT_EQ(snapshotOf(w->paramRegistry), changed);
}

// The state keeps the session's programs behind the values: a program the
// user renamed and edited, and which program is current, come back in a new
// instance; the other programs keep theirs.
TEST_F(CAudioWrapperStateTest, TheProgramsComeBackWithTheState) {
    CAudioParamRegistry* registry = w->paramRegistry;
    ASSERT_GE(registry->getProgramCount(), 4);
    registry->setCurrentProgram(3, nullptr);
    registry->renamePreset(3, CString("Mine"), nullptr);
    changeEveryStoredParam(registry);
    registry->setCurrentProgram(2, nullptr);
    registry->renamePreset(2, CString("Live"), nullptr);
    const Snapshot live = snapshotOf(registry);
    std::vector<CString> names;
    for (std::int32_t i = 0; i < registry->getProgramCount(); ++i) names.push_back(registry->getProgramName(i));
    const CAudioPreset mine = registry->sessionBank->presets[3];
    const Bytes saved = saveStateOf(*w);

    std::unique_ptr<CTestAudioWrapper> other = makeBoundWrapper();
    ASSERT_TRUE(other);
    CAudioParamRegistry* reopened = other->paramRegistry;
    ASSERT_EQ(loadStateFrom(*other, saved), "");
    EXPECT_EQ(reopened->getCurrentProgram(), 2);
    for (std::int32_t i = 0; i < reopened->getProgramCount(); ++i)
        EXPECT_EQ(reopened->getProgramName(i), names[std::size_t(i)]) << "program " << i;
    EXPECT_EQ(snapshotOf(reopened), live);
    // Program 3 holds what the user left in it.
    reopened->setCurrentProgram(3, nullptr);
    CAudioPreset program3;
    reopened->capturePreset(program3, CAudioParamRegistry::kAllGroups);
    for (auto* node = mine.entries.first(); node; node = node->next()) {
        const CByteBuffer* bytes = program3.entries.findValue(node->key);
        EXPECT_TRUE(bytes && *bytes == node->value) << node->key.cText();
    }
}

// A state of the values alone (as saved before the programs were kept)
// loads into the current program as it always did; programs behind the
// values that begin but do not read, or hold a current program outside the
// list, fail the load and change nothing.
TEST_F(CAudioWrapperStateTest, StatesWithoutOrWithADamagedProgramsRecord) {
    auto payloadOf = [](const Bytes& chunk) {
        CByteBuffer out;
        CMemoryReader reader(chunk.data(), std::int32_t(chunk.size()));
        EXPECT_EQ(errorLines(reader.readCompressedData(out, CAudioPreset::kChunkId)), "");
        return toBytes(out);
    };
    CByteBuffer buffer;
    ASSERT_EQ(loadStateFrom(*w, state), "");
    ASSERT_EQ(errorLines(w->getChunk(buffer, true, false)), "");
    const Bytes valuesOnly = toBytes(buffer);
    const Bytes preset = payloadOf(valuesOnly);
    const Bytes whole = payloadOf(state);
    ASSERT_GT(whole.size(), preset.size() + 8);
    ASSERT_EQ(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(preset.size())), preset);
    EXPECT_EQ(std::string(whole.begin() + std::ptrdiff_t(preset.size()),
                          whole.begin() + std::ptrdiff_t(preset.size()) + 4),
              "aprg");

    CAudioParamRegistry* registry = w->paramRegistry;
    ASSERT_EQ(loadStateFrom(*w, baseline), "");
    registry->setCurrentProgram(1, nullptr);
    const CString program0 = registry->getProgramName(0);
    const Snapshot before = snapshotOf(registry);
    EXPECT_EQ(loadStateFrom(*w, valuesOnly), "");
    EXPECT_EQ(snapshotOf(registry), changed);
    EXPECT_EQ(registry->getCurrentProgram(), 1);
    EXPECT_EQ(registry->getProgramName(0), program0);

    ASSERT_EQ(loadStateFrom(*w, baseline), "");
    registry->setCurrentProgram(1, nullptr);
    Bytes cut(whole.begin(), whole.end() - 5);
    Bytes badCount = whole;
    putU32(badCount, preset.size() + 4, 0xFFFFFFFFu);  // the current program: out of range
    Bytes otherProduct = whole;
    for (std::size_t i = whole.size() - 1; i > preset.size(); --i)
        if (std::memcmp(&otherProduct[i - 3], "Onds", 4) == 0) {
            otherProduct[i - 3] = 'X';
            break;
        }
    for (const Bytes* payload : {&cut, &otherProduct, &badCount}) {
        EXPECT_NE(loadExpectingNoChangeOnError(chunkOf(*payload, CAudioPreset::kChunkId)), "");
        EXPECT_EQ(snapshotOf(registry), before);
        EXPECT_EQ(registry->getCurrentProgram(), 1);
        EXPECT_EQ(registry->getProgramName(0), program0);
    }
}
