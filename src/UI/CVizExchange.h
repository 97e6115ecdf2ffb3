#pragma once

#include <cstdint>

#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"

class CAudioInterfaceClient;
class CAudioVizData;
class CVizListener;

// One listener on one stream.
struct CVizSubscription {
    // The id that the interface client gave the listen.
    std::uint32_t listenId = 0;
    // Export slot asked for; -1: the source of the stream's name.
    std::int32_t slotIndex = -1;
    // Audio group (-1: any) and channel (-1: any) accepted.
    std::int32_t groupFilter = -1;
    std::int32_t channelFilter = -1;
    // Timer ticks since the last frame delivered.
    std::int32_t idleTicks = 0;
    // Reset and no frame since.
    bool isReset = true;
    // Tells this subscription apart from a later one of the same listener.
    std::uint64_t serial = 0;
};

// The subscriptions of one stream, by listener.
struct CVizStream {
    CMap<CVizListener*, CVizSubscription> subscriptions;
};

// A frame held back until a message time reaches its own.
struct CVizPendingFrame {
    CVizPendingFrame() = default;
    ~CVizPendingFrame();
    CVizPendingFrame(const CVizPendingFrame&) = delete;
    CVizPendingFrame& operator=(const CVizPendingFrame&) = delete;

    CString streamName;
    CAudioVizData* data = nullptr;  // owned (one reference)
};

// "ui:viz-exchange": the editor's end of the visualisation streams of the
// audio side (meter readings, info texts, spectra, scope data). Listeners
// (the level meters, which find the exchange at "ui.viz-exchange") subscribe
// to a stream by name; the exchange registers as the interface client's
// visualisation processor, asks for new data on every tick of its timer at
// the frame rate the editor really achieves (estimated from the intervals
// of the ticks, 1 to 144), delivers each frame to the listeners of its
// stream whose filters pass, holds back frames stamped later than their
// message, and resets listeners that got nothing for the inactive timeout.
//
// Attributes: "interface-client" (path of the client, required; without
// one the exchange never registers, subscribes or requests), "fps" (the
// timer's rate, at least 1; its first value creates the timer child "timer"
// from the run-time template named by "timer-tag"; without it no timer and
// no requests), "inactive-timeout" (seconds; below 0.01, missing or not a
// number: 0.5). Event "on-timer": the timer's "tick". Fires
// "export-slot-names-changed" after new export slot names.
//
// Listener calls may subscribe and unsubscribe freely: deliveries and resets
// walk a snapshot of the subscriptions and skip those removed meanwhile.
// Held-back frames are dropped when the audio side's time goes back (an
// instance reset) and are at most kMaxPendingFrames: beyond that those
// stamped furthest ahead go, with one log line per message. Editor thread
// only.
class CVizExchange : public CObject, public CAudioInterfaceVizProcessor {
    TRV_OBJECT_CLASS(CVizExchange, CObject)

public:
    static constexpr std::int32_t kMaxPendingFrames = 1024;
    static constexpr double kMinFps = 1.0;
    static constexpr double kMaxFps = 144.0;
    // Seconds of "inactive-timeout" when it is missing or too small.
    static constexpr double kDefaultTimeout = 0.5;
    // Once no "viz-data" came for the longer of kQuietTicksToSlow ticks and
    // the idle limit (every listener reset), the timer ticks at kSlowFps
    // until one comes again: the audio side answers only with something new,
    // so an editor whose instance is not processing does not wake the
    // process at the frame rate.
    static constexpr std::int32_t kQuietTicksToSlow = 12;
    static constexpr double kSlowFps = 4.0;

    CVizExchange();
    ~CVizExchange() override;

    // CObject::init, the rate estimate, then the client: registers and asks
    // for the export slot names.
    CError* init() override;
    // Leaves the client (processor and listens; the subscriptions stay),
    // then CObject::releaseLinks.
    void releaseLinks() override;

    // "fps": target rate and idle limit; creates the timer or sets its rate.
    virtual CError* attrFps(const CAttrValue& value);
    // "on-timer": counts idle ticks, resets quiet listeners, slows the
    // timer down or back up, updates the rate estimate and requests data.
    virtual CError* onTimer();
    bool isSlowed() const { return mSlowed; }
    // The last "viz-data" carried readings: the audio side sends the next
    // ones only when they differ, so the readings shown still hold and no
    // listener's channel runs out meanwhile. False after an answer without
    // readings (the instance stopped processing) and at first.
    bool areReadingsHeld() const { return mReadingsHeld; }

    // CAudioInterfaceVizProcessor.
    void onStartViz() override;
    void onStopViz() override;
    void onClearClient() override;
    CError* onVizData(CInputStream& reader) override;
    CError* onExportSlotNames(CInputStream& reader) override;

    // Subscribes listener to a stream (once; a second call does nothing):
    // slotIndex -1 for the source of that name, group and channel -1 for
    // any.
    void addListener(CVizListener* listener, const CString& streamName, std::int32_t slotIndex,
                     std::int32_t groupFilter, std::int32_t channelFilter);
    // Ends listener's subscription to the stream; nothing when it has none.
    void removeListener(CVizListener* listener, const CString& streamName);
    // The lowest of the listeners' shown floors (CVizListener::shownFloor),
    // sent with each request: 0 without listeners or when one shows every
    // level.
    double shownFloor() const;
    // The lamps every listener's readings show as (CVizListener::shownLamps),
    // each step the smallest any listener gives, sent with each request;
    // false without listeners, or when one shows its readings otherwise or
    // two give different thresholds.
    bool shownLamps(CArray<double>& lamps) const;

    // ---- State, for the editor and tests ----
    CObject* getTimer() const { return mTimer; }
    bool isActive() const { return mIsActive; }
    double getTargetFps() const { return mTargetFps; }
    double getAchievedFps() const { return mAchievedFps; }
    std::int32_t getIdleTickLimit() const { return mIdleTickLimit; }
    bool isRegistered() const { return mIsRegistered; }
    const CMap<std::uint32_t, CString>& getExportSlotNames() const { return mExportSlotNames; }
    // The subscription of listener to the stream, or null.
    const CVizSubscription* findSubscription(CVizListener* listener, const CString& streamName) const;
    std::int32_t getStreamCount() const { return mStreams.count(); }
    std::int32_t getPendingFrameCount() const { return mPendingCount; }

private:
    // One subscription as a walk saw it.
    struct CVizTarget {
        CVizListener* listener;
        std::uint64_t serial;
        // The stream's name in the walk's list of names.
        std::int32_t streamIndex;
    };

    // The client while the exchange is registered with it (null otherwise;
    // a client that went away ends the registration).
    CAudioInterfaceClient* client();
    CVizSubscription* liveSubscription(const CString& streamName, const CVizTarget& target);
    // Hands a frame to the listeners of its stream whose filters pass.
    void deliverFrame(const CString& streamName, const CAudioVizData& data);
    static bool passes(const CVizSubscription& subscription, const CAudioVizData& data);
    // Delivers and frees the held frames whose time is not after time.
    void releaseDueFrames(double time);
    // Holds a frame stamped after its message (takes the record).
    void holdFrame(const CString& streamName, CAudioVizData* data);
    void dropPendingFrames();
    // Reads the groups of a "viz-data" payload after its time, counting the
    // frames into frames.
    CError* readFrames(CInputStream& reader, double time, std::uint32_t& frames);
    // The timer's rate: the target, or the slow rate while slowed.
    double timerFps() const;
    CError* setSlowed(bool slowed);
    // Calls visit(subscription, listener) for every subscription of every
    // stream, in map order, skipping those that earlier calls removed.
    template <typename Visit>
    void visitSubscriptions(Visit visit);

    CTarget<CAudioInterfaceClient> mInterfaceClient;
    bool mIsRegistered = false;
    bool mIsActive = false;
    CObject* mTimer = nullptr;
    double mTargetFps = 1.0;
    std::int32_t mQuietTicks = 0;
    bool mSlowed = false;
    bool mDataSeen = false;
    bool mReadingsHeld = false;
    double mIntervalSmooth1 = 1.0;
    double mIntervalSmooth2 = 1.0;
    double mAchievedFps = 1.0;
    std::uint64_t mLastTickTime = 0;
    std::int32_t mIdleTickLimit = 0;
    CMap<std::uint32_t, CString> mExportSlotNames;
    // The lamps sent with the requests, and a listener's (capacity kept).
    CArray<double> mLamps;
    mutable CArray<double> mListenerLamps;
    CMap<CString, CVizStream> mStreams;
    CMap<double, COwnedArray<CVizPendingFrame>> mPendingFrames;
    std::int32_t mPendingCount = 0;
    // The previous message's time (none before the first).
    double mLastMessageTime = 0.0;
    bool mHasMessageTime = false;
    // Frames dropped over the limit while the current message is read.
    std::int32_t mDroppedFrames = 0;
    std::uint64_t mSerialCounter = 0;
};
