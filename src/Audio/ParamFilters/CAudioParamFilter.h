#pragma once

#include <cstdint>

#include "Audio/CAudioParamFilterHook.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

class CAudioParam;
class CAudioParamCollector;
class CAudioParamFilterDef;
class CAudioParamLock;
class CAudioParamStorage;
class CAudioParamValueBlock;
struct CAudioParamFormat;
class CError;
class CStringArray;
struct CAudioParamFilterParam;
struct CAudioParamWriteContext;

// A parameter filter: keeps destination parameters in step with source
// parameters. Every write of a source runs it (in the writer's thread,
// under the writer's lock); it computes the destinations' values and
// writes them with the writer's change list, never with undo data, so
// undoing a source change re-runs the filter instead of replaying it.
//
// Life: made by its definition (createFilter), init, attach; owned by the
// process that made it, whose destruction deletes it (detaching it from its
// sources).
//
// Locks: sources in list order, then destinations in list order, released
// in reverse; the parameter being written joins the triggering write's
// lock. A filter whose writes lead back to itself (directly or through
// other filters) is not run again while it runs: the inner run is skipped,
// so a cycle ends after one round.
class CAudioParamFilter : public CCheckedObject, public CAudioParamFilterHook {
public:
    // Most sources and destinations a filter takes.
    static constexpr std::int32_t kMaxParams = 9;

    CAudioParamFilter() = default;
    ~CAudioParamFilter() override;
    CAudioParamFilter(const CAudioParamFilter&) = delete;
    CAudioParamFilter& operator=(const CAudioParamFilter&) = delete;

    // Stores the definition and the collector, checks the counts of the
    // names (already resolved against the process's prefix) and gets the
    // parameters (created when missing, remapping applied).
    virtual CError* init(CAudioParamFilterDef* definitionNode, CAudioParamCollector* collectorObject,
                         const CStringArray& srcNames, const CStringArray& dstNames);
    virtual std::int32_t getRequiredSrcCount() const = 0;
    virtual std::int32_t getRequiredDstCount() const = 0;
    // Writes the destinations for block (the base: element by element
    // through computeElement).
    virtual void apply(CAudioParamFilterParam* src, CAudioParamFilterParam* dst, const CAudioParamValueBlock& block,
                       CAudioParamWriteContext& context);
    // Values of element e of group g for the first destinations, into out
    // (one per destination); returns how many it produced (none here).
    virtual std::int32_t computeElement(const CAudioParamFilterParam* src, std::int32_t g, std::int32_t e,
                                        double* out);

    // Adds the filter to every source, which runs it at once over the
    // sources' current state. Once, after a successful init.
    void attach();
    // One run for a write of a source (lock: the write's lock).
    void run(CAudioParamLock* lock, const CAudioParamValueBlock& block, CAudioParamWriteContext& context);
    void runFilter(CAudioParamLock* lock, const CAudioParamValueBlock& block,
                   CAudioParamWriteContext& context) override {
        run(lock, block, context);
    }
    // Sources, then destinations.
    std::int32_t lockedParamCount() const override { return srcParams.count() + dstParams.count(); }
    CAudioParam* lockedParam(std::int32_t i) const override {
        return i < srcParams.count() ? srcParams[i] : dstParams[i - srcParams.count()];
    }

    // Component c of element e of group g of a storage: the stored value,
    // else the default element e (the first default element past their
    // end), else 0.
    static double valueAt(const CAudioParamStorage& values, std::int32_t g, std::int32_t e, std::int32_t c);
    // The storage already holds, in elements block.first .. + n - 1 of group
    // g, exactly the computed values (format's layout, no items), and a
    // resizing block would not change its element count.
    static bool holdsAlready(const CAudioParamStorage& values, const CAudioParamFormat& format,
                             const CAudioParamValueBlock& block, std::int32_t g, std::int64_t n,
                             const double* computed);

    bool isAttached = false;
    CAudioParamFilterDef* definition = nullptr;
    CAudioParamCollector* collector = nullptr;
    CArray<CAudioParam*> srcParams;
    CArray<CAudioParam*> dstParams;

private:
    // run for a filter of one source and another destination, written
    // under the source's own write (lock names it): the same locks, records
    // and apply without the general record set.
    void runOnePair(CAudioParamLock* lock, const CAudioParamValueBlock& block, CAudioParamWriteContext& context);
    // apply with the run's own write context (no undo), unless a run is
    // already applying in this thread (a filter cycle).
    void applyOnce(CAudioParamFilterParam* src, CAudioParamFilterParam* dst, const CAudioParamValueBlock& block,
                   CAudioParamWriteContext& context);
    // apply for the usual write, one element of a group that is not
    // resized, when every destination holds number elements of one value:
    // the same values and writes without the general bookkeeping. False,
    // with nothing done, for any other write.
    bool applyOneElement(CAudioParamFilterParam* src, CAudioParamFilterParam* dst, const CAudioParamValueBlock& block,
                         CAudioParamWriteContext& context);
    // applyOneElement for a single destination, once the write is known to
    // be one element of a group that is not resized.
    bool applyOneValue(CAudioParamFilterParam* src, CAudioParamFilterParam* dst, const CAudioParamValueBlock& block,
                       CAudioParamWriteContext& context);

    // Set while a run applies (under the locks of every source, so runs in
    // other threads never see it; only a re-entry in the running thread).
    bool mRunning = false;
};
