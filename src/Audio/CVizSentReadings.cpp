#include "Audio/CVizSentReadings.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Audio/CAudioVizData.h"

namespace {

// The saved record's time stamp: after channel, group and element (u32
// each), an f64.
constexpr std::uint32_t kTimeOffset = 12;
constexpr std::uint32_t kTimeSize = 8;
// A meter's level and peak (little-endian f64 each) after the i32 slot.
constexpr std::uint32_t kLevelOffset = kTimeOffset + kTimeSize + 4;
constexpr std::uint32_t kMeterSize = kLevelOffset + 16;

}  // namespace

bool CVizSentReadings::note(const CString& stream, const CAudioVizData& record, const std::uint8_t* payload,
                            std::uint32_t size) {
    mKey = stream;
    mKey += CString("|");
    for (const std::int64_t part : {std::int64_t(record.type), std::int64_t(record.channel),
                                    std::int64_t(record.group), std::int64_t(record.element),
                                    std::int64_t(record.slot)}) {
        mKey += CString::fromInt64(part);
        mKey += CString("|");
    }
    // A meter's levels below silence are all silence.
    if (record.type == CAudioVizData::kTypeMeter && size >= kMeterSize) {
        mScratch.setSize(size);
        std::memcpy(mScratch.data(), payload, size);
        for (const std::uint32_t offset : {kLevelOffset, kLevelOffset + 8}) {
            std::uint8_t* bytes = mScratch.data() + offset;
            std::uint64_t bits = 0;
            for (int b = 0; b < 8; ++b) bits |= std::uint64_t(bytes[b]) << (8 * b);
            // 0.0 is all zero bytes in either order.
            if (std::fabs(std::bit_cast<double>(bits)) < CAudioVizDataMeter::kSilentBelow) std::memset(bytes, 0, 8);
        }
        payload = mScratch.data();
    }
    // The bytes without the time stamp.
    const bool stamped = size >= kTimeOffset + kTimeSize;
    const std::uint32_t kept = stamped ? size - kTimeSize : size;
    CByteBuffer& last = mLast.findOrInsert(mKey)->value;
    bool same = last.size() == kept;
    if (same && stamped) {
        same = std::memcmp(last.data(), payload, kTimeOffset) == 0 &&
               std::memcmp(last.data() + kTimeOffset, payload + kTimeOffset + kTimeSize,
                           kept - kTimeOffset) == 0;
    } else if (same) {
        same = std::memcmp(last.data(), payload, kept) == 0;
    }
    if (same && !last.isEmpty()) return false;
    last.setSize(kept);
    if (stamped) {
        std::memcpy(last.data(), payload, kTimeOffset);
        std::memcpy(last.data() + kTimeOffset, payload + kTimeOffset + kTimeSize, kept - kTimeOffset);
    } else if (kept > 0) {
        std::memcpy(last.data(), payload, kept);
    }
    return true;
}
