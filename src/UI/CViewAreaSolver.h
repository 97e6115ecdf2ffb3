#pragma once

#include <cmath>
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CPagedArray.h"
#include "UI/CSolverProgram.h"

class CViewArea;

// A queue of layout areas: each area at most once, in the order of queueing.
using CViewAreaQueue = CArray<CViewArea*>;

// One solver variable: a plain value, or a program over constants and other
// variables, with the ids of the variables whose programs read it. Records
// live in pages that never move, so a pointer to one (or to its value) stays
// valid until the variable is freed. The fields that propagation reads come
// first, so that reading a variable touches one cache line.
struct CSolverVariable {
    static constexpr int kInlineProgram = 12;
    static constexpr int kInlineDependants = 3;
    // nextFree of a record in use; a free record holds the next free id or -1.
    static constexpr std::int32_t kInUse = -2;

    double value;
    std::int32_t nextFree;
    std::int32_t programLength;  // 0: a plain value
    std::int32_t dependantCount;
    std::uint32_t programCapacity;
    std::uint32_t* program;     // programInline or a pool block
    std::uint32_t* dependants;  // dependantInline or a pool block; each id once
    CViewArea* owner;           // queued for a geometry update when the value changes
    std::uint32_t dependantCapacity;
    std::uint32_t programVerified;  // 1: verifyProgram accepted the program, it runs unchecked
    std::uint32_t programInline[kInlineProgram];
    std::uint32_t dependantInline[kInlineDependants];
};

// Every number of one view tree's layout as a variable. A change of a
// variable re-evaluates the programs that read it, depth first, and queues
// the owning areas of every changed variable for a geometry update; four
// queues of areas (rebuild, compact size, redraw, geometry) wait for the
// layout pass and the frame. No operation reports an error; main thread only.
class CViewAreaSolver : public CCheckedObject {
public:
    static constexpr int kPageShift = 11;
    static constexpr std::uint32_t kPageSize = 1u << kPageShift;  // 2048 records
    // Changes deeper than this along one chain are logged and dropped.
    static constexpr int kMaxDepth = 200;
    // Values an evaluation may hold at once.
    static constexpr int kStackSize = 256;

    CViewAreaSolver() = default;
    ~CViewAreaSolver() override;
    CViewAreaSolver(const CViewAreaSolver&) = delete;
    CViewAreaSolver& operator=(const CViewAreaSolver&) = delete;

    // ---- Variables ----
    // Takes a free record (growing the store by a page when none is free):
    // value 0, no program, no dependants. record receives its address.
    int newVariable(CViewArea* owner, CSolverVariable** record);
    // Grows the store to hold at least count records (whole pages) and puts
    // the new records on the free list in ascending order. Never shrinks: the
    // pages hold live records.
    void reserveVariables(std::uint32_t count);
    // Dependants keep their current values as plain values; the record goes
    // to the head of the free list. A free or unknown id is ignored.
    void freeVariable(int id);

    // Index of a pooled constant within 0.01 % of x (zero matches only zero),
    // appending x when none is.
    int addConstant(double x);

    // Gives the variable a program and evaluates it; a program equal to the
    // one it has does nothing. An empty program only drops the old one.
    void setExpression(int id, const CSolverProgram& program);
    void setExpression(int id, const std::uint32_t* words, int count);
    // Lists id as a dependant of every variable its program reads.
    void linkDependants(int id);
    // Runs the program; exactly one value left goes to recalc at depth + 1.
    void evaluate(int id, int depth);
    // Stores a changed value (depth <= 200), re-evaluates the dependants and
    // queues the owner; a deeper change is logged and not stored.
    void recalc(int id, int depth, double value);
    // Makes the variable a plain value and propagates a change.
    void setValue(int id, double value);
    // Drops the program; the value stays and nothing is queued.
    void clearExpression(int id);
    // Several plain values changed as one (the layout scale and the pixel
    // ratio): every variable that reads any of them, directly or through
    // others, is evaluated once, after all of its inputs, instead of once per
    // changed input; the final values are those of setValue one after the
    // other. The owners of the changed variables are queued deepest first,
    // those of the given variables last. No depth limit applies; when the
    // variables reached form a dependency cycle, the change propagates depth
    // first as setValue does.
    void setValues(const int* ids, const double* values, int count);

    // ---- Reading ----
    // Record of a variable in use, else null.
    CSolverVariable* findVariable(int id) const {
        if (id < 0 || std::uint32_t(id) >= mStore.capacity()) return nullptr;
        CSolverVariable* v = mStore.at(std::uint32_t(id));
        return v->nextFree == CSolverVariable::kInUse ? v : nullptr;
    }
    // Value of a variable in use, else 0.
    double getValue(int id) const {
        const CSolverVariable* v = findVariable(id);
        return v ? v->value : 0.0;
    }
    std::uint32_t capacity() const { return mStore.capacity(); }
    int pageCount() const { return mStore.pageCount(); }
    const CArray<double>& constants() const { return mConstants; }

    // The change test: v differs from s by more than rounding noise.
    // Infinite and NaN values never differ from anything.
    static bool differs(double s, double v) {
        return std::fabs(s - v) > (std::fabs(v) + std::fabs(s)) * 2.2204461e-16;
    }
    // Half away from zero: floor(a + 0.5) for a >= 0, -floor(0.5 - a) below.
    static double roundHalfAway(double a) { return a >= 0.0 ? floorAbove(a + 0.5) : -floorAbove(0.5 - a); }

    // ---- Queues ----
    void queueRebuild(CViewArea* area);
    void queueCompactSizeUpdate(CViewArea* area);
    void queueRedraw(CViewArea* area);
    void queueGeometryUpdate(CViewArea* area);
    // Removes the area from each of the four queues.
    void removeArea(CViewArea* area);
    // Called when a queue gets its first area since it was last taken: the
    // window's renderer learns that a frame has work (null removes it).
    using QueueHook = void (*)(void* context);
    void setQueueHook(QueueHook hook, void* context) {
        mQueueHook = hook;
        mQueueHookContext = context;
    }
    bool hasQueueHook(void* context) const { return mQueueHook && mQueueHookContext == context; }

    // The queues as they are (null until the first area is queued).
    const CViewAreaQueue* rebuildQueue() const { return mRebuildQueue; }
    const CViewAreaQueue* compactSizeQueue() const { return mCompactSizeQueue; }
    const CViewAreaQueue* redrawQueue() const { return mRedrawQueue; }
    const CViewAreaQueue* geometryQueue() const { return mGeometryQueue; }

    // A consumer takes a whole queue (possibly null): the solver starts a new
    // one for areas queued from then on. The consumer hands the array back
    // with releaseQueue when it is done with it.
    CViewAreaQueue* takeRebuildQueue() { return takeQueue(mRebuildQueue, kQueuedRebuild); }
    CViewAreaQueue* takeCompactSizeQueue() { return takeQueue(mCompactSizeQueue, kQueuedCompactSize); }
    CViewAreaQueue* takeRedrawQueue() { return takeQueue(mRedrawQueue, kQueuedRedraw); }
    CViewAreaQueue* takeGeometryQueue() { return takeQueue(mGeometryQueue, kQueuedGeometry); }
    // Frees a taken queue; a few are kept for the next queues, so that a
    // steady layout allocates nothing.
    void releaseQueue(CViewAreaQueue* queue);

    // Bits of CViewArea's queue marks.
    static constexpr std::uint8_t kQueuedRebuild = 1;
    static constexpr std::uint8_t kQueuedCompactSize = 2;
    static constexpr std::uint8_t kQueuedRedraw = 4;
    static constexpr std::uint8_t kQueuedGeometry = 8;

private:
    static constexpr int kSpareQueues = 4;

    // floor(y) for y >= 0.5, infinite or NaN, without a library call: below
    // 2^52 truncation is exact and equals floor; from there on every double
    // is an integer.
    static double floorAbove(double y) { return y < 4503599627370496.0 ? double(std::int64_t(y)) : y; }

    void recalcVariable(int id, CSolverVariable* v, int depth, double value);
    // evaluate (dependant, depth) for each dependant in list order.
    void evaluateDependants(const CSolverVariable* v, int depth);
    void store(int id, CSolverVariable* v, double value) {
        v->value = value;
        mValues[std::uint32_t(id)] = value;
    }

    // Runs a program on the fixed stack; false when it yields no single value.
    bool runProgram(const std::uint32_t* words, int count, double* result) const;
    // The same for a program that verifyProgram accepted: only the variables
    // it reads are checked.
    bool runVerifiedProgram(const std::uint32_t* words, int count, double* result) const;
    // True when the program cannot fail: every operand present, every
    // constant in the pool, every variable in use, the stack within bounds,
    // each opMaxN count a pooled constant within the values below it, and
    // one value left at the end.
    bool verifyProgram(const std::uint32_t* words, int count) const;
    // Removes id from the dependants of every variable its program reads,
    // except skip.
    void unlinkInputs(int id, const CSolverVariable* v, int skip);
    // Lists id with every input of its program. fresh: id was unlinked from
    // all of them just before, so it can only be listed already as the last
    // entry, added earlier in the same walk (an input read twice); a list of
    // thousands (the layout scale's) is then never searched.
    void linkInputs(int id, bool fresh);
    void removeDependant(int input, int id);
    void resetLists(CSolverVariable* v);

    // Runs a variable's program; false when it yields no single value.
    bool computeValue(const CSolverVariable* v, double* result) const {
        return v->programVerified ? runVerifiedProgram(v->program, v->programLength, result)
                                  : runProgram(v->program, v->programLength, result);
    }
    // The variables that read the changed ones, inputs before readers;
    // false on a dependency cycle.
    bool orderWave(const int* ids, int count, std::uint32_t base);
    void nextWave();

    void queueArea(CViewAreaQueue*& queue, CViewArea* area, std::uint8_t bit);
    CViewAreaQueue* takeQueue(CViewAreaQueue*& queue, std::uint8_t bit);
    void removeFromQueue(CViewAreaQueue* queue, CViewArea* area, std::uint8_t bit);
    CViewAreaQueue* newQueue();
    static void deleteQueue(CViewAreaQueue* queue);

    CArray<double> mConstants;
    std::int32_t mFreeHead = -1;
    CViewAreaQueue* mRebuildQueue = nullptr;
    CViewAreaQueue* mCompactSizeQueue = nullptr;
    CViewAreaQueue* mRedrawQueue = nullptr;
    CViewAreaQueue* mGeometryQueue = nullptr;
    QueueHook mQueueHook = nullptr;
    void* mQueueHookContext = nullptr;
    CPagedArray<CSolverVariable, kPageShift> mStore;
    // A dense copy of every value, for the programs' reads: a scale change
    // reads tens of thousands of variables, and the records are too large to
    // stay in cache.
    CPagedArray<double, kPageShift> mValues;
    CViewAreaQueue* mSpareQueues[kSpareQueues] = {};
    int mSpareCount = 0;

    // Scratch of setValues, kept between calls: the stack of its walk, the
    // variables reached (readers after inputs, reversed) and those changed.
    struct WaveFrame {
        std::uint32_t id;
        std::int32_t next;  // the next dependant to visit
    };
    CArray<WaveFrame> mWaveStack;
    CArray<std::uint32_t> mWaveOrder;
    CArray<std::uint32_t> mWaveChanged;
    // Marks of the latest wave, one per variable, dense like the values: base
    // while a variable is on the walk's stack, base + 1 once reached, base + 2
    // when it must be evaluated; anything lower is not reached.
    CPagedArray<std::uint32_t, kPageShift> mWaveMarks;
    std::uint32_t mWaveBase = 0;
    // Counts the changes of dependants lists; the order of the last wave,
    // from the variables in mWaveSources, holds while mWaveGeneration equals it.
    std::uint64_t mLinkGeneration = 0;
    std::uint64_t mWaveGeneration = ~std::uint64_t(0);
    CArray<int> mWaveSources;
};
