// The instance's state: the preset of the current parameter values as one
// "aprs" compressed chunk in the host's stream (behind the preset, in the
// same chunk, the session's programs), and the same (or the session
// bank, "abnk") as a block of memory, optionally behind 16 zero bytes.
//
// The host hands back whatever its project holds, so a chunk is outside
// input: its size is bounded before anything is inflated, it must inflate to
// exactly the size it declares, and the preset or bank record is read whole
// and checked by the parameter registry before any value is written. A chunk
// that fails anywhere changes no parameter.

#include <zlib.h>

#include <cstring>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioWrapper.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace {

// The most uncompressed bytes a state chunk may declare. The preset of the
// current values takes a few kilobytes and the session bank some ten
// presets of that; 4 MiB leaves ample room and keeps a damaged or hostile
// size field from claiming memory.
constexpr std::uint32_t kMaxStateBytes = 4u * 1024u * 1024u;
// Chunk header: id, uncompressed size, adler32 of the size bytes.
constexpr std::int32_t kHeadBytes = 12;
// The zero prefix of a memory chunk.
constexpr std::int32_t kPrefixBytes = 16;
// "aprg" as a little-endian u32: in a host's state, the mark behind the
// preset record after which the session's programs follow (the current
// program's number and the Session Bank's record). A reader that knows
// only the preset stops before it; a state without it loads as it always
// did.
constexpr std::uint32_t kProgramsMark = 0x67727061u;

std::uint32_t loadU32(const std::uint8_t* b) {
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
           (std::uint32_t(b[3]) << 24);
}

// Gives the bytes of a chunk header that were read ahead, then the rest of
// the source.
class CHeadReplayStream : public CInputStream {
public:
    CHeadReplayStream(const std::uint8_t* head, std::int32_t count, CInputStream& source)
        : mHead(head), mHeadLeft(count), mSource(source) {}

    CError* read(void* buffer, std::int32_t count) override {
        if (count <= 0) return nullptr;
        std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
        const std::int32_t n = takeHead(out, count);
        if (n < count) TRV_CHECK(mSource.read(out + n, count - n));
        return nullptr;
    }

    CError* readUpTo(void* buffer, std::uint32_t* count) override {
        std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
        const std::uint32_t want = *count;
        const std::uint32_t n = std::uint32_t(takeHead(out, std::int32_t(want > 0x7fffffffu ? 0x7fffffffu : want)));
        std::uint32_t rest = want - n;
        if (rest > 0) {
            if (CError* error = mSource.readUpTo(out + n, &rest)) {
                *count = n;
                return TRV_FRAME(error);
            }
        }
        *count = n + rest;
        return nullptr;
    }

    bool getBytesLeft(std::uint64_t* count) override {
        std::uint64_t rest = 0;
        if (!mSource.getBytesLeft(&rest)) return false;
        *count = rest + std::uint64_t(mHeadLeft);
        return true;
    }

private:
    std::int32_t takeHead(std::uint8_t* out, std::int32_t count) {
        const std::int32_t n = count < mHeadLeft ? count : mHeadLeft;
        if (n > 0) {
            std::memcpy(out, mHead, std::size_t(n));
            mHead += n;
            mHeadLeft -= n;
        }
        return n;
    }

    const std::uint8_t* mHead;
    std::int32_t mHeadLeft;
    CInputStream& mSource;
};

// One compressed chunk of the expected id, whose declared size is at most
// kMaxStateBytes, inflated into out. The header is looked at first only for
// the size; a wrong id or check value is reported by the chunk reader as for
// any chunk.
CError* readStateChunk(CInputStream& stream, CByteBuffer& out, std::uint32_t id) {
    std::uint8_t head[kHeadBytes];
    TRV_CHECK(stream.read(head, kHeadBytes));
    const std::uint32_t size = loadU32(head + 4);
    if (loadU32(head) == id && loadU32(head + 8) == std::uint32_t(adler32(1, head + 4, 4)) && size > kMaxStateBytes)
        return TRV_ERROR("@trvstr_CAudioWrapper_readStateChunk_TooLarge State data too large (%1 bytes, at most %2).",
                         CString::fromInt64(size), CString::fromInt64(kMaxStateBytes));
    CHeadReplayStream replay(head, kHeadBytes, stream);
    TRV_CHECK(replay.readCompressedData(out, id));
    return nullptr;
}

CError* noRegistryError() {
    return TRV_ERROR("@trvstr_CAudioWrapper_state_NoRegistry The instance has no parameter registry.");
}

}  // namespace

CError* CAudioWrapper::saveState(COutputStream* stream) {
    if (!stream) return TRV_ERROR("@trvstr_CAudioWrapper_saveState_NoStream No stream to save the state to.");
    if (!paramRegistry) return noRegistryError();
    // A routing update that the audio thread asked for belongs in the state.
    runPendingRoutingRefresh();

    CWriteSeqBuffer sequence;
    TRV_CHECK(paramRegistry->acquirePreset(false, -1, CAudioParamRegistry::kAllGroups, sequence));
    TRV_CHECK(CAudioStreamIO::writeU32(sequence, kProgramsMark));
    TRV_CHECK(paramRegistry->acquirePrograms(sequence));
    CByteBuffer bytes;
    sequence.getData(bytes);
    TRV_CHECK(stream->writeCompressedData(bytes, CAudioPreset::kChunkId));
    return nullptr;
}

CError* CAudioWrapper::loadState(CInputStream* stream) {
    if (!stream) return TRV_ERROR("@trvstr_CAudioWrapper_loadState_NoStream No stream to load the state from.");
    if (!paramRegistry) return noRegistryError();

    CByteBuffer bytes;
    TRV_CHECK(readStateChunk(*stream, bytes, CAudioPreset::kChunkId));
    TRV_CHECK(restorePrograms(bytes));
    CMemoryReader reader(bytes);
    // What the new settings may connect is built before they reach the
    // audio thread, which then takes it from the next block on (the
    // real-time reserves stay with the set-up of processing).
    prepareProcesses(false);
    TRV_CHECK(paramRegistry->activatePreset(reader, true, CAudioParamRegistry::kAllGroups));
    return nullptr;
}

CError* CAudioWrapper::restorePrograms(const CByteBuffer& state) {
    CMemoryReader reader(state);
    CAudioPreset preset;
    // A preset that does not read is reported when it is applied.
    if (CError* error = preset.load(reader)) {
        CError::destroy(error);
        return nullptr;
    }
    std::uint64_t left = 0;
    if (!reader.getBytesLeft(&left) || left < 4) return nullptr;
    std::uint32_t mark = 0;
    TRV_CHECK(CAudioStreamIO::readU32(reader, &mark));
    if (mark != kProgramsMark || !paramRegistry->isCompatible(preset)) return nullptr;
    // The values are checked before the programs change, so that a state
    // that fails changes nothing.
    TRV_CHECK(paramRegistry->checkParamData(preset.entries, false, true, CAudioParamRegistry::kAllGroups));
    TRV_CHECK(paramRegistry->restorePrograms(reader));
    return nullptr;
}

CError* CAudioWrapper::getChunk(CByteBuffer& buffer, bool preset, bool prefix) {
    if (!paramRegistry) return noRegistryError();
    runPendingRoutingRefresh();

    CWriteSeqBuffer sequence;
    if (preset) TRV_CHECK(paramRegistry->acquirePreset(false, -1, CAudioParamRegistry::kAllGroups, sequence));
    else TRV_CHECK(paramRegistry->acquireBank(false, sequence));
    sequence.getData(buffer);

    if (prefix) {
        const std::uint8_t zeros[kPrefixBytes] = {};
        TRV_CHECK(sequence.write(zeros, kPrefixBytes));
    }
    TRV_CHECK(sequence.writeCompressedData(buffer, preset ? CAudioPreset::kChunkId : CAudioPresetBank::kChunkId));
    sequence.getData(buffer);
    return nullptr;
}

CError* CAudioWrapper::setChunk(const std::uint8_t* bytes, std::int32_t count, bool preset, bool prefix) {
    if (!bytes || count < 0)
        return TRV_ERROR("@trvstr_CAudioWrapper_setChunk_InvalidChunk Invalid chunk (%1 bytes).",
                         bytes ? CString::fromInt(count) : CString("no"));
    if (!paramRegistry) return noRegistryError();
    if (prefix) {
        // Nothing behind the prefix: accepted, nothing to load.
        if (count <= kPrefixBytes) return nullptr;
        bytes += kPrefixBytes;
        count -= kPrefixBytes;
    }

    CMemoryReader reader(bytes, count);
    CByteBuffer payload;
    TRV_CHECK(readStateChunk(reader, payload, preset ? CAudioPreset::kChunkId : CAudioPresetBank::kChunkId));
    CMemoryReader data(payload);
    prepareProcesses(false);
    if (preset) TRV_CHECK(paramRegistry->activatePreset(data, true, CAudioParamRegistry::kAllGroups));
    else TRV_CHECK(paramRegistry->activateBank(data, true));
    return nullptr;
}
