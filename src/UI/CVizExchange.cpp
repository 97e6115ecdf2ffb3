/*
 * Carries visualisation data from the audio side to UI listeners. A child timer drives onTimer,
 * which tracks idle subscriptions, estimates the achieved frame rate from tick intervals and asks
 * the audio interface client for data at that rate, with the lowest floor and the common lamp
 * steps of all listeners. Replies arrive in onVizData: frames stamped at or before the message
 * time go straight to matching subscriptions, and later ones wait in a pending map ordered by time
 * stamp until a later message's time reaches them. Each subscription, keyed by stream name and
 * listener, carries a serial so that deliveries through snapshots skip listeners removed or
 * re-added in the meantime.
 */
#include "UI/CVizExchange.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizData.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CLog.h"
#include "Core/CStringArray.h"
#include "Platform/CMonotonicClock.h"
#include "UI/CVizListener.h"

// Setting "fps" runs attrFps, which creates the timer; the timer's tick reaches onTimer through
// the bound "on-timer" event.
TRV_CLASS_INFO_BEGIN(CVizExchange)
    TRV_BIND_ATTR("fps", attrFps);
    TRV_BIND_EVENT("on-timer", onTimer);
TRV_CLASS_INFO_END

CVizPendingFrame::~CVizPendingFrame() { CAudioVizData::releaseRecord(data); }

// The tick clock starts at construction, so the first interval is measured from here and not from
// zero.
CVizExchange::CVizExchange() : mLastTickTime(CMonotonicClock::nowRaw()) {}

CVizExchange::~CVizExchange() { dropPendingFrames(); }

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

CError* CVizExchange::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    // std::max also returns kMinFps for a NaN rate, since the comparison with NaN fails.
    mTargetFps = std::max(kMinFps, getAttrDouble("fps"));
    // The estimate starts at the target, within the rates ever requested.
    mAchievedFps = std::min(mTargetFps, kMaxFps);
    // Both smoothing stages start at the target interval, 1/30 s for 30 fps, so the estimate does
    // not jump on the first ticks.
    mIntervalSmooth1 = mIntervalSmooth2 = 1.0 / mTargetFps;
    mInterfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    mInterfaceClient.isRequired = true;
    mIsActive = true;
    // A missing client is logged by the target, once: the exchange then
    // stays away from every client.
    if (CAudioInterfaceClient* found = mInterfaceClient.resolve()) {
        // Only init sets this flag; once client() fails to resolve, or releaseLinks runs, it stays
        // false.
        mIsRegistered = true;
        found->setVizProcessor(this);
        found->requestExportSlotNames();
    }
    return nullptr;
}

void CVizExchange::releaseLinks() {
    if (CAudioInterfaceClient* found = client()) {
        // Unregisters only if the client still points here, leaving any other processor in place.
        if (found->getVizProcessor() == this) found->setVizProcessor(nullptr);
        // Every subscription's listen on the audio side is ended; the local map is kept.
        for (auto& stream : mStreams)
            for (auto& subscription : stream.value.subscriptions) found->unlistenViz(subscription.value.listenId);
    }
    mIsRegistered = false;
    mInterfaceClient.reset();
    CObject::releaseLinks();
}

CAudioInterfaceClient* CVizExchange::client() {
    if (!mIsRegistered) return nullptr;
    // Resolved on each call; a failed resolution clears mIsRegistered, so every later call returns
    // null without resolving.
    CAudioInterfaceClient* found = mInterfaceClient.resolve();
    if (!found) mIsRegistered = false;
    return found;
}

template <typename Visit>
void CVizExchange::visitSubscriptions(Visit visit) {
    // A snapshot: listeners called here may subscribe and unsubscribe.
    CStringArray names;
    CArray<CVizTarget> targets;
    for (const auto& stream : mStreams) {
        // Stream names are copied because a listener may erase the stream; targets refer to them
        // by index.
        const std::int32_t index = names.count();
        names.addCopy(stream.key);
        for (const auto& subscription : stream.value.subscriptions)
            targets.add(CVizTarget{subscription.key, subscription.value.serial, index});
    }
    // liveSubscription skips a target whose listener an earlier visit removed, or removed and
    // re-added under a new serial.
    for (const CVizTarget& target : targets)
        if (CVizSubscription* subscription = liveSubscription(names[target.streamIndex], target))
            visit(*subscription, target.listener);
}

// ---------------------------------------------------------------------------
// Rate and timer
// ---------------------------------------------------------------------------

CError* CVizExchange::attrFps(const CAttrValue& value) {
    mTargetFps = std::max(kMinFps, value.getReal());
    double timeout = getAttrDouble("inactive-timeout");
    // A timeout under 0.01 s, or NaN, falls back to kDefaultTimeout.
    if (!(timeout >= 0.01)) timeout = kDefaultTimeout;
    // Ticks, kept in range for timeouts that never run out.
    const double limit = std::ceil(timeout * mTargetFps);
    constexpr double kMaxLimit = double(std::numeric_limits<std::int32_t>::max() - 1);
    mIdleTickLimit = limit < kMaxLimit ? std::int32_t(limit) : std::int32_t(kMaxLimit);

    // Later rate changes only retune the existing timer, and timerFps keeps a slowed rate in
    // force.
    if (mTimer) {
        TRV_CHECK_CTX(mTimer->setAttrDouble(CString("fps"), timerFps(), true), getFullName());
        return nullptr;
    }
    // The first call creates the timer child at the target rate with order-asc -1000, using the
    // tag named by "timer-tag".
    CAttrMap preset;
    preset.getOrCreate("fps")->value.setReal(mTargetFps);
    preset.getOrCreate("order-asc")->value.setInt(-1000);
    CObject* timer = nullptr;
    TRV_CHECK_CTX(createChild(&timer, getAttrStr("timer-tag"), CString("timer"), true, &preset, nullptr),
                  getFullName());
    mTimer = timer;
    // The interval clock restarts with the timer, so the first tick does not count the wait before
    // its creation.
    mLastTickTime = CMonotonicClock::nowRaw();
    listenObject(timer->getFullName(), CString("tick"), CString("on-timer"));
    return nullptr;
}

// When slowed, the timer runs at kSlowFps unless the target is already lower.
double CVizExchange::timerFps() const { return mSlowed ? std::min(mTargetFps, kSlowFps) : mTargetFps; }

CError* CVizExchange::setSlowed(bool slowed) {
    // Every call restarts the quiet count, even when the slowed state stays the same.
    mQuietTicks = 0;
    if (slowed == mSlowed) return nullptr;
    mSlowed = slowed;
    if (mTimer) TRV_CHECK_CTX(mTimer->setAttrDouble(CString("fps"), timerFps(), true), getFullName());
    return nullptr;
}

CError* CVizExchange::onTimer() {
    // Data since the last tick keeps the full rate; otherwise quiet ticks are counted until they
    // exceed both kQuietTicksToSlow and the idle limit.
    if (mDataSeen) {
        mDataSeen = false;
        mQuietTicks = 0;
    } else if (!mSlowed && ++mQuietTicks > std::max(kQuietTicksToSlow, mIdleTickLimit)) {
        TRV_CHECK_CTX(setSlowed(true), getFullName());
    }
    // While the audio side holds back readings equal to those shown, no
    // subscription is idle.
    if (mIsActive && !mReadingsHeld) {
        visitSubscriptions([this](CVizSubscription& subscription, CVizListener* listener) {
            // Once per quiet spell: counted up to the limit, reset on the
            // tick after it.
            if (subscription.idleTicks < mIdleTickLimit) {
                // With a limit of 60, ticks 1 to 60 count up and the 61st calls onVizReset;
                // deliverFrame clears both fields.
                ++subscription.idleTicks;
            } else if (!subscription.isReset) {
                subscription.isReset = true;
                listener->onVizReset();
            }
        });
    }

    const std::uint64_t now = CMonotonicClock::nowRaw();
    // Raw nanoseconds become seconds; a clock that did not advance gives 0.
    const double dt = now > mLastTickTime ? double(now - mLastTickTime) * 1e-9 : 0.0;
    mLastTickTime = now;
    // Quick at low rates, steadier at high ones.
    const double t = std::tanh(mAchievedFps / 60.0);
    // k is 0.35 near 0 fps, about 0.18 at 60 fps (tanh 1 is about 0.76) and tends to 0.05 at high
    // rates.
    const double k = 0.35 - 0.3 * t * t;
    // Two exponential stages in series smooth the interval, the second following the first.
    mIntervalSmooth1 += (dt - mIntervalSmooth1) * k;
    mIntervalSmooth2 += (mIntervalSmooth1 - mIntervalSmooth2) * k;
    // The 1e-15 keeps the division finite when the smoothed interval is 0.
    const double measured = std::clamp(1.0 / (mIntervalSmooth2 + 1e-15), kMinFps, kMaxFps);
    const double d = measured - mAchievedFps;
    // Small differences move the estimate slowly, large ones almost at k.
    mAchievedFps += k * d * (0.02 + 0.98 * std::tanh(std::fabs(d) * 0.125));
    double rate = std::round(mAchievedFps);
    // Rates under 2, and NaN, are requested as 1.
    if (!(rate >= 2.0)) rate = 1.0;
    if (CAudioInterfaceClient* found = client()) {
        // Lamp steps are sent only when all listeners give compatible ones.
        const bool lamps = shownLamps(mLamps);
        found->requestVizData(rate, shownFloor(), lamps ? &mLamps : nullptr);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Subscriptions
// ---------------------------------------------------------------------------

double CVizExchange::shownFloor() const {
    bool any = false;
    // The lowest floor of all listeners; no listeners, or a non-finite or non-positive result,
    // gives 0.
    double floor = 0.0;
    for (const auto& stream : mStreams) {
        for (const auto& subscription : stream.value.subscriptions) {
            const double own = subscription.key->shownFloor();
            floor = any ? std::min(floor, own) : own;
            any = true;
        }
    }
    return std::isfinite(floor) && floor > 0.0 ? floor : 0.0;
}

bool CVizExchange::shownLamps(CArray<double>& lamps) const {
    bool any = false;
    for (const auto& stream : mStreams) {
        for (const auto& subscription : stream.value.subscriptions) {
            // The first listener writes straight into lamps; later ones write into the scratch
            // array mListenerLamps, which is then merged.
            CArray<double>& own = any ? mListenerLamps : lamps;
            own.clear();
            // Each listener must give whole triples, at least one; any failure drops the lamps for
            // all listeners.
            if (!subscription.key->shownLamps(own) || own.count() < 3 || own.count() % 3 != 0) return false;
            if (any) {
                // The same thresholds; of two steps the smaller, which holds
                // for both.
                if (own.count() != lamps.count()) return false;
                for (std::int32_t v = 0; v < own.count(); ++v) {
                    // Triples (-20, 3, 5) and (-20, 2, 6) merge to (-20, 2, 5); thresholds -20 and
                    // -18 would fail.
                    if (v % 3 == 0 && !(own[v] == lamps[v])) return false;
                    if (v % 3 != 0) lamps[v] = std::min(lamps[v], own[v]);
                }
            }
            any = true;
        }
    }
    return any;
}

void CVizExchange::addListener(CVizListener* listener, const CString& streamName, std::int32_t slotIndex,
                               std::int32_t groupFilter, std::int32_t channelFilter) {
    CAudioInterfaceClient* found = client();
    // Without a client nothing is subscribed.
    if (!found || !listener) return;
    CVizStream& stream = mStreams.findOrInsert(streamName)->value;
    // A listener subscribes to a stream once; a repeat call keeps the first slot and filters.
    if (stream.subscriptions.contains(listener)) return;
    CVizSubscription subscription;
    subscription.listenId = found->listenViz(std::uint32_t(slotIndex), streamName);
    subscription.slotIndex = slotIndex;
    subscription.groupFilter = groupFilter;
    subscription.channelFilter = channelFilter;
    // Serials only grow, so a listener re-added at the same address gets a new one.
    subscription.serial = ++mSerialCounter;
    stream.subscriptions.findOrInsert(listener)->value = subscription;
}

void CVizExchange::removeListener(CVizListener* listener, const CString& streamName) {
    auto* stream = mStreams.find(streamName);
    if (!stream) return;
    auto* node = stream->value.subscriptions.find(listener);
    if (!node) return;
    // The local entry is erased even without a client.
    if (CAudioInterfaceClient* found = client()) found->unlistenViz(node->value.listenId);
    stream->value.subscriptions.eraseNode(node);
    // An emptied stream is erased, so mStreams never keeps a stream without subscriptions.
    if (stream->value.subscriptions.isEmpty()) mStreams.eraseNode(stream);
}

const CVizSubscription* CVizExchange::findSubscription(CVizListener* listener, const CString& streamName) const {
    const CVizStream* stream = mStreams.findValue(streamName);
    return stream ? stream->subscriptions.findValue(listener) : nullptr;
}

CVizSubscription* CVizExchange::liveSubscription(const CString& streamName, const CVizTarget& target) {
    CVizStream* stream = mStreams.findValue(streamName);
    CVizSubscription* subscription = stream ? stream->subscriptions.findValue(target.listener) : nullptr;
    return subscription && subscription->serial == target.serial ? subscription : nullptr;
}

// ---------------------------------------------------------------------------
// Messages of the audio side
// ---------------------------------------------------------------------------

void CVizExchange::onStartViz() { mIsActive = true; }

void CVizExchange::onStopViz() { mIsActive = false; }

void CVizExchange::onClearClient() {
    // A cleared client drops all held frames and resets every subscription at once, including
    // those already reset.
    dropPendingFrames();
    mReadingsHeld = false;
    visitSubscriptions([](CVizSubscription& subscription, CVizListener* listener) {
        subscription.isReset = true;
        listener->onVizReset();
    });
}

CError* CVizExchange::onVizData(CInputStream& reader) {
    double time = 0.0;
    TRV_CHECK_CTX(CAudioStreamIO::readF64Array(reader, &time, 1), getFullName());
    // The audio side's time went back (its instance was reset): what was
    // held for the old time line would never come due.
    if (mHasMessageTime && time < mLastMessageTime) dropPendingFrames();
    mLastMessageTime = time;
    mHasMessageTime = true;
    // The audio side answers only with something new: request at the full
    // rate again.
    mDataSeen = true;
    // Any message brings back the full rate and restarts the quiet count.
    TRV_CHECK_CTX(setSlowed(false), getFullName());
    // Frames held for this time or earlier are delivered before the message's own frames, which
    // keeps time order.
    releaseDueFrames(time);

    // The drop count covers only this message's frames.
    mDroppedFrames = 0;
    std::uint32_t frames = 0;
    CError* error = readFrames(reader, time, frames);
    // Readings: the audio side sends the next ones only when they differ.
    // None: it has none now (its instance stopped processing).
    mReadingsHeld = frames > 0;
    if (mDroppedFrames > 0) {
        logFormat(getFullName(), "Visualisation frames stamped ahead beyond the limit of %d held: %d dropped.",
                  int(kMaxPendingFrames), int(mDroppedFrames));
        mDroppedFrames = 0;
    }
    // A read error is returned only after the held-readings flag is set and any drops are logged.
    if (error) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

CError* CVizExchange::readFrames(CInputStream& reader, double time, std::uint32_t& frames) {
    for (;;) {
        std::uint32_t count = 0;
        TRV_CHECK(CAudioStreamIO::readU32(reader, &count));
        // A count of 0 ends the message; each group before it names its stream.
        if (count == 0) return nullptr;
        frames += count;
        CString name;
        TRV_CHECK(reader.readString(name));
        // Records are read one by one: a count beyond the data ends in a
        // read error, never in an allocation.
        for (std::uint32_t i = 0; i < count; ++i) {
            CAudioVizData* record = nullptr;
            TRV_CHECK(CAudioVizData::readNew(reader, record));
            if (!record) continue;  // a kind this editor does not know
            // Frames stamped at the message time are due now; only strictly later ones wait, and
            // holdFrame takes over their records.
            if (record->timeStamp > time) {
                holdFrame(name, record);
            } else {
                deliverFrame(name, *record);
                record->release();
            }
        }
    }
}

CError* CVizExchange::onExportSlotNames(CInputStream& reader) {
    // The names change only when the whole list reads.
    std::uint32_t count = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readU32(reader, &count), getFullName());
    CMap<std::uint32_t, CString> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t slot = 0;
        CString name;
        TRV_CHECK_CTX(CAudioStreamIO::readU32(reader, &slot), getFullName());
        TRV_CHECK_CTX(reader.readString(name), getFullName());
        // A slot sent twice keeps its last name.
        names.findOrInsert(slot)->value = name;
    }
    // The new map replaces the old one only after every entry has been read; a failed read leaves
    // the old names in place.
    mExportSlotNames.swap(names);
    TRV_CHECK_CTX(fireEvent(CString("export-slot-names-changed"), false), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

bool CVizExchange::passes(const CVizSubscription& subscription, const CAudioVizData& data) {
    // Slots must match exactly; a negative slot marks a source listened to by name.
    if (subscription.slotIndex != data.slot) return false;
    // The group filter applies only to frames of a source listened to by name.
    if (subscription.groupFilter != -1 && subscription.groupFilter != std::int32_t(data.group) && data.slot < 0)
        return false;
    const auto channel = std::int32_t(data.channel);
    // -1 on either side matches any channel.
    return subscription.channelFilter == -1 || channel == -1 || subscription.channelFilter == channel;
}

void CVizExchange::deliverFrame(const CString& streamName, const CAudioVizData& data) {
    const CVizStream* stream = mStreams.findValue(streamName);
    if (!stream) return;
    // Targets are gathered first because listeners called below may change the subscriptions.
    CArray<CVizTarget> targets;
    for (const auto& subscription : stream->subscriptions)
        if (passes(subscription.value, data)) targets.add(CVizTarget{subscription.key, subscription.value.serial, 0});
    for (const CVizTarget& target : targets) {
        CVizSubscription* subscription = liveSubscription(streamName, target);
        if (!subscription) continue;
        // A delivery ends the quiet spell, so a later spell can reset the listener again.
        subscription->idleTicks = 0;
        subscription->isReset = false;
        target.listener->onVizFrame(streamName, data);
    }
}

void CVizExchange::releaseDueFrames(double time) {
    // first() gives the earliest stamp; each due stamp's frames are moved out and its node erased
    // before delivery.
    for (auto* node = mPendingFrames.first(); node && !(node->key > time); node = mPendingFrames.first()) {
        COwnedArray<CVizPendingFrame> due;
        due.swap(node->value);
        mPendingFrames.eraseNode(node);
        mPendingCount -= due.count();
        for (const CVizPendingFrame* frame : due) deliverFrame(frame->streamName, *frame->data);
    }
}

void CVizExchange::holdFrame(const CString& streamName, CAudioVizData* data) {
    if (mPendingCount >= kMaxPendingFrames) {
        // The frames stamped furthest ahead go: this one, or the last held
        // one of the latest time.
        auto* latest = mPendingFrames.last();
        // When the map is full and its latest stamp is 5.0, a new frame stamped 5.0 or later is
        // dropped, while one at 4.0 replaces the last frame held at 5.0.
        ++mDroppedFrames;
        if (!(data->timeStamp < latest->key)) {
            data->release();
            return;
        }
        latest->value.remove(latest->value.count() - 1);
        --mPendingCount;
        // An emptied stamp is erased, so last() always holds a frame.
        if (latest->value.isEmpty()) mPendingFrames.eraseNode(latest);
    }
    // Frames with the same stamp keep their arrival order.
    CVizPendingFrame* frame = mPendingFrames.findOrInsert(data->timeStamp)->value.addNew();
    frame->streamName = streamName;
    frame->data = data;
    ++mPendingCount;
}

void CVizExchange::dropPendingFrames() {
    mPendingFrames.clear();
    mPendingCount = 0;
}
