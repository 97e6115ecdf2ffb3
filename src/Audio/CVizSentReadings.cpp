#include "Audio/CVizSentReadings.h"

#include <algorithm>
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

// Whether two levels of the same sign differ by less than
// CAudioVizDataMeter::kShownStepDb.
bool withinStep(double a, double b) {
    if ((a < 0.0) != (b < 0.0)) return false;
    return std::fabs(20.0 * std::log10(a / b)) < CAudioVizDataMeter::kShownStepDb;
}

// The opacity of lamp k (k >= 1) at level dB, in 1/510 steps: its image at
// 2 i below i = 1/2, its halo at 2 i - 1 above, each drawn to 1/255.
long lampStep(const double* t, std::int32_t k, double db) {
    double i = 0.0;
    if (db > t[k - 1]) i = 1.0;
    else if (t[k - 1] != t[k]) i = std::clamp((db - t[k]) / (t[k - 1] - t[k]), 0.0, 1.0);
    return std::lround(510.0 * i);
}

double readF64(const std::uint8_t* bytes) {
    std::uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits |= std::uint64_t(bytes[b]) << (8 * b);
    return std::bit_cast<double>(bits);
}

}  // namespace

// Both below the floor, or neither and as the lamps (or the step) tell. A
// value that is not finite shows alike only with the same bits.
bool CVizSentReadings::shownAlike(double a, double b, bool peak) const {
    if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b)) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    const bool silentA = std::fabs(a) < mFloor;
    const bool silentB = std::fabs(b) < mFloor;
    if (mLampCount == 0) {
        if (silentA || silentB) return silentA == silentB;
        return withinStep(a, b);
    }
    const double dbA = CAudioVizDataMeter::toDb(a), dbB = CAudioVizDataMeter::toDb(b);
    if (peak) return (dbA > mLamps[0]) == (dbB > mLamps[0]);
    for (std::int32_t k = 1; k < mLampCount; ++k)
        if (lampStep(mLamps, k, dbA) != lampStep(mLamps, k, dbB)) return false;
    return true;
}

void CVizSentReadings::setLamps(const double* thresholds, std::int32_t count) {
    if (count < 0 || count > CAudioVizDataMeter::kMaxLamps || !thresholds) count = 0;
    for (std::int32_t k = 0; k < count; ++k)
        if (!std::isfinite(thresholds[k])) count = 0;
    bool same = count == mLampCount;
    for (std::int32_t k = 0; same && k < count; ++k) same = mLamps[k] == thresholds[k];
    if (same) return;
    for (std::int32_t k = 0; k < count; ++k) mLamps[k] = thresholds[k];
    mLampCount = count;
    clear();
}

void CVizSentReadings::setFloor(double level) {
    const double floor = std::isfinite(level) ? std::max(level, CAudioVizDataMeter::kSilentBelow)
                                              : CAudioVizDataMeter::kSilentBelow;
    if (floor == mFloor) return;
    mFloor = floor;
    clear();
}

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
    // The bytes without the time stamp.
    const bool stamped = size >= kTimeOffset + kTimeSize;
    const std::uint32_t kept = stamped ? size - kTimeSize : size;
    CByteBuffer& last = mLast.findOrInsert(mKey)->value;
    // A meter's levels below the floor are all silence, and a level that shows
    // alike with the one last sent counts as that one: the comparison is with
    // the level sent, so what the editor shows stays within the step of the
    // reading however slowly it drifts.
    if (record.type == CAudioVizData::kTypeMeter && size >= kMeterSize) {
        mScratch.setSize(size);
        std::memcpy(mScratch.data(), payload, size);
        const bool comparable = !last.isEmpty() && last.size() == kept;
        for (const std::uint32_t offset : {kLevelOffset, kLevelOffset + 8}) {
            std::uint8_t* bytes = mScratch.data() + offset;
            const double value = readF64(bytes);
            const std::uint8_t* sent = comparable ? last.data() + offset - kTimeSize : nullptr;
            if (sent && shownAlike(value, readF64(sent), offset != kLevelOffset))
                std::memcpy(bytes, sent, 8);
            else if (std::fabs(value) < mFloor)
                std::memset(bytes, 0, 8);  // 0.0 is all zero bytes in either order
        }
        payload = mScratch.data();
    }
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
