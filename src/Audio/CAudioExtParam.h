#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/CAudioParamListener.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CObject.h"
#include "Core/CString.h"

class CAudioExtParamHostBridge;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamLock;

// A parameter exported to the host ("audio:ext-param"): one element of one
// group of a live parameter, seen by the host as a number from 0 to 1 with a
// name, a unit and a text, translated through the first converter of the
// parameter's description. Its position in the instance's CAudioExtParamList
// is its host index.
//
// Attributes: "param-collector" (required), "param-name", "ext-name" (1 to 7
// characters), "group", "element-index".
//
// It listens to the writes of its parameter and hands every change that did
// not come from itself (and every whole-storage write) to the host bridge,
// after the writer's outermost batch ends; its own writes are not echoed.
// Every operation but init's lookups and onUpdate holds the parameter's
// lock; without a description (or converter) every operation is a no-op
// with a neutral answer.
class CAudioExtParam : public CObject, public CAudioParamListener {
    TRV_OBJECT_CLASS(CAudioExtParam, CObject)

public:
    // The longest host name.
    static constexpr int kMaxNameLength = 7;

    CAudioExtParam() = default;
    ~CAudioExtParam() override = default;

    CError* init() override;
    // Detaches from the parameter's writes.
    void releaseLinks() override;
    // A write of the parameter (in the writer's thread, under its lock).
    virtual void onUpdate(const CAudioParamUpdateInfo& info);
    void onParamUpdate(const CAudioParamUpdateInfo& info) override { onUpdate(info); }

    // A host edit or automation point: clamped to 0 .. 1 (NaN counts as 0),
    // converted and written as element elementIndex of group group (missing
    // elements before it get their default values, in the same block).
    void setNormalized(double value);
    // The same write by the audio thread between its sub-blocks (host
    // automation), which must not wait: false, with nothing written, when
    // another thread holds a lock the write needs. As no processing runs
    // meanwhile, the write (and what filters derive from it) goes straight
    // into the audio copy instead of through the change list, after the
    // changes that other threads queued before it.
    bool trySetNormalized(double value);
    // The normalized default value (0.5 without description).
    double getDefaultNormalized();
    // The converter's unit ("" without description).
    CString getLabel();
    // The host text of a normalized value ("" without description).
    CString normalizedToText(double value);
    // The normalized value of a text; a text that does not parse gives the
    // default value (0.5 without description).
    double textToNormalized(const CString& text);
    // Whether two values of the element are one position for a host: equal,
    // or normalized within the rounding of a host that keeps positions as
    // 32-bit floats (a host's echo of a value it was told). False without
    // description.
    bool isSamePosition(double valueA, double valueB);

    double getNormalized() const { return normalized.load(std::memory_order_relaxed); }

    std::int32_t group = 0;
    std::int32_t elementIndex = 0;
    CString extName;
    CAudioParamCollector* collector = nullptr;
    CAudioParam* param = nullptr;
    // Set by the plug-in instance (list position, itself).
    std::uint32_t hostIndex = 0;
    CAudioExtParamHostBridge* hostBridge = nullptr;
    // The current host-side value; written under the parameter's lock, read
    // from any thread.
    std::atomic<double> normalized{0.0};

private:
    // setNormalized under lock (the parameter's); immediate: into the audio
    // copy at once.
    void write(double value, CAudioParamLock& lock, bool immediate);
    // The write of one existing number element that no one else hears
    // (CAudioParam::writeIsUnheard), as write does it immediately, under the
    // parameter's mutex; false, with nothing written, for any other.
    bool writeUnheard(double value);
    // trySetNormalized taking every lock the write needs without waiting;
    // inRun: the thread holds a run of the parameter's collector.
    bool tryWriteTakingLocks(double value, bool inRun);
    // Recomputes normalized from the parameter and queues the host update
    // (the parameter's lock held).
    void refresh();
    // The converter of component 0, or null (no description or converter).
    CAudioParamConverter* converter() const;
    // Component 0 of element e of the parameter's default values (the first
    // default element past their end); without defaults the start of the
    // range.
    double defaultValue(std::int32_t e) const;
    void stopListening();

    bool mListening = false;
    // The converter's range terms for write (under the parameter's lock).
    CAudioParamConverter::CRangeTerms mRangeTerms;
};
