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

// The proportion lamp k (k >= 1) shows of a level (dB) between its
// threshold and the one above (lamps: threshold and steps each).
double lampShare(const double* lamps, std::int32_t k, double db) {
    const double above = lamps[3 * (k - 1)], own = lamps[3 * k];
    if (db > above) return 1.0;
    if (above == own) return 0.0;
    return std::clamp((db - own) / (above - own), 0.0, 1.0);
}

double readF64(const std::uint8_t* bytes) {
    std::uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits |= std::uint64_t(bytes[b]) << (8 * b);
    return std::bit_cast<double>(bits);
}

}  // namespace

// With lamps, as they draw the two; without, both below the floor, or
// neither and within the step. A value that is not finite shows alike only
// with the same bits.
bool CVizSentReadings::shownAlike(double a, double b, bool peak) const {
    if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b)) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    if (mLampCount == 0) {
        const bool silentA = std::fabs(a) < mFloor;
        const bool silentB = std::fabs(b) < mFloor;
        if (silentA || silentB) return silentA == silentB;
        return withinStep(a, b);
    }
    const double dbA = CAudioVizDataMeter::toDb(a), dbB = CAudioVizDataMeter::toDb(b);
    if (peak) return (dbA > mLamps[0]) == (dbB > mLamps[0]);
    for (std::int32_t k = 1; k < mLampCount; ++k) {
        const double shareA = lampShare(mLamps, k, dbA), shareB = lampShare(mLamps, k, dbB);
        const double low = std::min(shareA, shareB), high = std::max(shareA, shareB);
        const double belowHalf = std::max(0.0, std::min(high, 0.5) - low);
        const double aboveHalf = std::max(0.0, high - std::max(low, 0.5));
        if (!(belowHalf / mLamps[3 * k + 1] + aboveHalf / mLamps[3 * k + 2] < 1.0)) return false;
    }
    return true;
}

void CVizSentReadings::setLamps(const double* lamps, std::int32_t count) {
    if (count < 0 || count > CAudioVizDataMeter::kMaxLamps || !lamps) count = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const double* lamp = lamps + 3 * k;
        const bool stepsOk = k == 0 || (lamp[1] > 0.0 && lamp[2] > 0.0);
        if (!std::isfinite(lamp[0]) || !std::isfinite(lamp[1]) || !std::isfinite(lamp[2]) || !stepsOk) count = 0;
    }
    bool same = count == mLampCount;
    for (std::int32_t v = 0; same && v < 3 * count; ++v) same = mLamps[v] == lamps[v];
    if (same) return;
    for (std::int32_t v = 0; v < 3 * count; ++v) mLamps[v] = lamps[v];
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

void CVizSentReadings::note(const CString& stream, const CAudioVizData& record, const std::uint8_t* payload,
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
    CReading& reading = mPending.findOrInsert(mKey)->value;
    reading.noted = true;
    reading.meter = record.type == CAudioVizData::kTypeMeter && size >= kMeterSize;
    reading.bytes.setSize(kept);
    if (stamped) {
        std::memcpy(reading.bytes.data(), payload, kTimeOffset);
        std::memcpy(reading.bytes.data() + kTimeOffset, payload + kTimeOffset + kTimeSize, kept - kTimeOffset);
    } else if (kept > 0) {
        std::memcpy(reading.bytes.data(), payload, kept);
    }
}

// A meter's level and peak as they show, the rest byte for byte.
bool CVizSentReadings::readingsAlike(const CReading& shown, const CReading& next) const {
    const std::uint32_t size = next.bytes.size();
    if (shown.bytes.size() != size || shown.meter != next.meter) return false;
    const std::uint8_t* a = shown.bytes.data();
    const std::uint8_t* b = next.bytes.data();
    if (!next.meter) return size == 0 || std::memcmp(a, b, size) == 0;
    const std::uint32_t level = kLevelOffset - kTimeSize, afterPeak = level + 16;
    if (std::memcmp(a, b, level) != 0 || std::memcmp(a + afterPeak, b + afterPeak, size - afterPeak) != 0)
        return false;
    return shownAlike(readF64(a + level), readF64(b + level), false) &&
           shownAlike(readF64(a + level + 8), readF64(b + level + 8), true);
}

void CVizSentReadings::beginAnswer() {
    for (auto& node : mPending) node.value.noted = false;
}

void CVizSentReadings::clear() {
    mLast.clear();
    beginAnswer();
}

bool CVizSentReadings::finishAnswer() {
    bool news = false;
    for (const auto& node : mPending) {
        if (!node.value.noted) continue;
        const CReading* shown = mLast.findValue(node.key);
        if (!shown || !readingsAlike(*shown, node.value)) {
            news = true;
            break;
        }
    }
    // The editor is sent the answer and shows its last records; the levels
    // are compared with those from now on, so that what it shows stays
    // within a step of the readings however slowly they drift.
    for (auto& node : mPending) {
        if (!node.value.noted) continue;
        node.value.noted = false;
        if (!news) continue;
        CReading& shown = mLast.findOrInsert(node.key)->value;
        shown.bytes.swap(node.value.bytes);
        shown.meter = node.value.meter;
    }
    return news;
}
