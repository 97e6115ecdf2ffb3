#include "UI/CViewAreaSolver.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "Core/CLog.h"
#include "Core/CString.h"
#include "UI/CViewArea.h"

namespace {

// NaN operands give NaN: a result that the change test never stores, so the
// variable keeps its last good value.
inline double larger(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    return a > b ? a : b;
}

inline double smaller(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
    return a < b ? a : b;
}

// Grows a list of u32 held inline in a record (inlineRoom) or in a pool block.
std::uint32_t* growList(std::uint32_t* list, const std::uint32_t* inlineRoom, std::uint32_t count,
                        std::uint32_t& capacity, std::uint64_t needed) {
    const std::uint32_t grown = bufGrowCapacity(capacity, needed);
    const std::size_t bytes = std::size_t(grown) * sizeof(std::uint32_t);
    std::uint32_t* block;
    if (list == inlineRoom) {
        block = static_cast<std::uint32_t*>(memAlloc(bytes));
        std::memcpy(block, list, std::size_t(count) * sizeof(std::uint32_t));
    } else {
        block = static_cast<std::uint32_t*>(memRealloc(list, bytes));
    }
    capacity = grown;
    return block;
}

}  // namespace

CViewAreaSolver::~CViewAreaSolver() {
    // Records still in use (the scale variables at least) may hold blocks.
    for (std::uint32_t id = 0; id < mStore.capacity(); ++id) {
        CSolverVariable* v = mStore.at(id);
        if (v->nextFree == CSolverVariable::kInUse) resetLists(v);
    }
    deleteQueue(mRebuildQueue);
    deleteQueue(mCompactSizeQueue);
    deleteQueue(mRedrawQueue);
    deleteQueue(mGeometryQueue);
    for (int i = 0; i < mSpareCount; ++i) deleteQueue(mSpareQueues[i]);
}

// ---- Variables ----

int CViewAreaSolver::newVariable(CViewArea* owner, CSolverVariable** record) {
    if (mFreeHead < 0) reserveVariables(mStore.capacity() + 1);
    const int id = mFreeHead;
    CSolverVariable* v = mStore.at(std::uint32_t(id));
    mFreeHead = v->nextFree;
    store(id, v, 0.0);
    v->owner = owner;
    v->programCapacity = CSolverVariable::kInlineProgram;
    v->program = v->programInline;
    v->programLength = 0;
    v->nextFree = CSolverVariable::kInUse;
    v->dependantCount = 0;
    v->dependantCapacity = CSolverVariable::kInlineDependants;
    v->dependants = v->dependantInline;
    mWaveMarks[std::uint32_t(id)] = 0;
    if (record) *record = v;
    return id;
}

void CViewAreaSolver::reserveVariables(std::uint32_t count) {
    const std::uint32_t oldCapacity = mStore.capacity();
    if (count <= oldCapacity) return;
    mStore.setCapacity(count);
    mValues.setCapacity(count);
    mWaveMarks.setCapacity(count);
    const std::uint32_t newCapacity = mStore.capacity();
    // The new records, in ascending order, ahead of any free ones.
    for (std::uint32_t id = oldCapacity; id < newCapacity; ++id) {
        mStore.at(id)->nextFree = id + 1 < newCapacity ? std::int32_t(id + 1) : mFreeHead;
        mWaveMarks[id] = 0;
    }
    mFreeHead = std::int32_t(oldCapacity);
}

void CViewAreaSolver::freeVariable(int id) {
    CSolverVariable* v = findVariable(id);
    if (!v) return;
    // Every dependant becomes a plain value at its current value. It also
    // leaves the lists of its other inputs, so that no list keeps an id that
    // may later name an unrelated variable.
    for (int i = 0; i < v->dependantCount; ++i) {
        const int d = int(v->dependants[i]);
        if (d == id) continue;
        CSolverVariable* dv = findVariable(d);
        if (!dv) continue;
        unlinkInputs(d, dv, id);
        dv->programLength = 0;
    }
    unlinkInputs(id, v, -1);
    resetLists(v);
    v->programLength = 0;
    v->dependantCount = 0;
    ++mLinkGeneration;
    store(id, v, 0.0);
    v->owner = nullptr;
    v->nextFree = mFreeHead;
    mFreeHead = id;
}

int CViewAreaSolver::addConstant(double x) {
    const double* c = mConstants.data();
    const int n = mConstants.count();
    if (std::isfinite(x)) {
        const double ax = std::fabs(x);
        for (int i = 0; i < n; ++i)
            if (std::isfinite(c[i]) && std::fabs(c[i] - x) <= (std::fabs(c[i]) + ax) * 0.0001) return i;
    } else {
        // An infinity is near every number by the relative test; it matches
        // only itself (and NaN only NaN), so that it neither stands for a
        // finite constant nor adds an entry each time it is set.
        for (int i = 0; i < n; ++i)
            if (c[i] == x || (std::isnan(c[i]) && std::isnan(x))) return i;
    }
    mConstants.add(x);
    return n;
}

void CViewAreaSolver::setExpression(int id, const CSolverProgram& program) {
    setExpression(id, program.words(), program.count());
}

void CViewAreaSolver::setExpression(int id, const std::uint32_t* words, int count) {
    CSolverVariable* v = findVariable(id);
    if (!v) return;
    if (count < 0) count = 0;
    if (count >= 1 && v->programLength == count &&
        std::memcmp(v->program, words, std::size_t(count) * sizeof(std::uint32_t)) == 0)
        return;
    unlinkInputs(id, v, -1);
    v->programLength = 0;
    if (std::uint32_t(count) > v->programCapacity)
        v->program = growList(v->program, v->programInline, 0, v->programCapacity, std::uint64_t(count));
    if (count > 0) std::memcpy(v->program, words, std::size_t(count) * sizeof(std::uint32_t));
    v->programLength = count;
    v->programVerified = verifyProgram(v->program, count) ? 1 : 0;
    linkInputs(id, true);
    evaluate(id, 0);
}

void CViewAreaSolver::linkDependants(int id) { linkInputs(id, false); }

void CViewAreaSolver::linkInputs(int id, bool fresh) {
    const CSolverVariable* v = findVariable(id);
    if (!v) return;
    const std::uint32_t* w = v->program;
    const int n = v->programLength;
    for (int i = 0; i < n; ++i) {
        if (w[i] != opConst && w[i] != opVar) continue;
        if (++i >= n) break;
        if (w[i - 1] == opConst) continue;
        CSolverVariable* input = findVariable(int(w[i]));
        if (!input) continue;
        const int count = input->dependantCount;
        bool listed = count > 0 && input->dependants[count - 1] == std::uint32_t(id);
        for (int k = 0; k < count - 1 && !listed && !fresh; ++k) listed = input->dependants[k] == std::uint32_t(id);
        if (listed) continue;
        if (std::uint32_t(input->dependantCount) == input->dependantCapacity)
            input->dependants = growList(input->dependants, input->dependantInline, std::uint32_t(input->dependantCount),
                                         input->dependantCapacity, std::uint64_t(input->dependantCount) + 1);
        input->dependants[input->dependantCount++] = std::uint32_t(id);
        ++mLinkGeneration;
    }
}

void CViewAreaSolver::evaluate(int id, int depth) {
    CSolverVariable* v = findVariable(id);
    if (!v || v->programLength == 0) return;
    double result;
    if (computeValue(v, &result)) recalcVariable(id, v, depth + 1, result);
}

void CViewAreaSolver::recalc(int id, int depth, double value) {
    if (CSolverVariable* v = findVariable(id)) recalcVariable(id, v, depth, value);
}

void CViewAreaSolver::recalcVariable(int id, CSolverVariable* v, int depth, double value) {
    if (!differs(v->value, value)) return;
    if (depth > kMaxDepth) {
        logFormat(CString::emptyString, "Too many recursions (level %i)", depth);
        return;
    }
    store(id, v, value);
    evaluateDependants(v, depth);
    queueGeometryUpdate(v->owner);
}

void CViewAreaSolver::setValue(int id, double value) {
    CSolverVariable* v = findVariable(id);
    if (!v) return;
    unlinkInputs(id, v, -1);
    v->programLength = 0;
    if (!differs(v->value, value)) return;
    store(id, v, value);
    evaluateDependants(v, 0);
    queueGeometryUpdate(v->owner);
}

// A scale change reaches nearly every variable of the tree, many of them
// through several changed inputs (a child's position reads its borders, its
// size and, through its siblings' positions, theirs): depth-first propagation
// would evaluate such a variable again for each one. Here each is evaluated
// once, in an order that puts every variable after its inputs.
void CViewAreaSolver::setValues(const int* ids, const double* values, int count) {
    nextWave();
    const std::uint32_t base = mWaveBase;
    bool anyChanged = false;
    for (int i = 0; i < count; ++i) {
        CSolverVariable* v = findVariable(ids[i]);
        if (!v) continue;
        unlinkInputs(ids[i], v, -1);
        v->programLength = 0;
        if (!differs(v->value, values[i])) continue;
        store(ids[i], v, values[i]);
        mWaveMarks[std::uint32_t(ids[i])] = base + 2;  // a changed source
        anyChanged = true;
    }
    if (!anyChanged) return;
    auto changedSource = [&](int id) { return findVariable(id) && mWaveMarks[std::uint32_t(id)] == base + 2; };
    // The order depends only on which variables read which: the one of the
    // last wave serves again while no link changed and the same variables
    // changed (a scale changed over and over).
    bool sameSources = mWaveGeneration == mLinkGeneration;
    int changedCount = 0;
    for (int i = 0; i < count; ++i) {
        if (!changedSource(ids[i])) continue;
        sameSources = sameSources && changedCount < mWaveSources.count() && mWaveSources[changedCount] == ids[i];
        ++changedCount;
    }
    const bool reuse = sameSources && changedCount == mWaveSources.count();
    if (!reuse) {
        mWaveGeneration = ~std::uint64_t(0);
        mWaveSources.clear();
        for (int i = 0; i < count; ++i)
            if (changedSource(ids[i])) mWaveSources.add(ids[i]);
    }
    if (!reuse && !orderWave(ids, count, base)) {
        // A cycle: as setValue, one changed value after the other.
        for (int i = 0; i < count; ++i) {
            if (!changedSource(ids[i])) continue;
            const CSolverVariable* v = mStore.at(std::uint32_t(ids[i]));
            evaluateDependants(v, 0);
            queueGeometryUpdate(v->owner);
        }
        return;
    }
    mWaveGeneration = mLinkGeneration;
    // Dependants lists hold only variables in use (freeing a variable takes
    // it out of its inputs' lists), so their ids need no check here.
    for (int i = 0; i < count; ++i) {
        if (!changedSource(ids[i])) continue;
        const CSolverVariable* v = mStore.at(std::uint32_t(ids[i]));
        for (int k = 0; k < v->dependantCount; ++k) mWaveMarks[v->dependants[k]] = base + 2;
    }
    mWaveChanged.clear();
    for (int i = mWaveOrder.count() - 1; i >= 0; --i) {
        const std::uint32_t id = mWaveOrder[i];
        if (mWaveMarks[id] != base + 2) continue;
        CSolverVariable* v = mStore.at(id);
        double result;
        if (v->programLength == 0 || !computeValue(v, &result) || !differs(v->value, result)) continue;
        store(int(id), v, result);
        mWaveChanged.add(id);
        for (int k = 0; k < v->dependantCount; ++k) mWaveMarks[v->dependants[k]] = base + 2;
    }
    for (int i = mWaveChanged.count() - 1; i >= 0; --i) queueGeometryUpdate(mStore.at(mWaveChanged[i])->owner);
    for (int i = 0; i < count; ++i)
        if (changedSource(ids[i])) queueGeometryUpdate(mStore.at(std::uint32_t(ids[i]))->owner);
}

// Depth-first walk of the dependants of the changed sources: a variable is
// listed once all the variables that read it are, so the list read backwards
// has every variable after its inputs. Meeting a variable that is still on
// the walk's stack means a cycle.
bool CViewAreaSolver::orderWave(const int* ids, int count, std::uint32_t base) {
    mWaveOrder.clear();
    mWaveStack.clear();
    for (int i = 0; i < count; ++i) {
        const CSolverVariable* source = findVariable(ids[i]);
        if (!source || mWaveMarks[std::uint32_t(ids[i])] != base + 2) continue;
        for (int k = 0; k < source->dependantCount; ++k) {
            const std::uint32_t start = source->dependants[k];
            if (mWaveMarks[start] >= base) continue;
            mWaveMarks[start] = base;
            mWaveStack.add({start, 0});
            while (!mWaveStack.isEmpty()) {
                WaveFrame& frame = mWaveStack.last();
                const CSolverVariable* v = mStore.at(frame.id);
                if (frame.next < v->dependantCount) {
                    const std::uint32_t d = v->dependants[frame.next++];
                    const std::uint32_t mark = mWaveMarks[d];
                    if (mark == base) return false;
                    if (mark > base) continue;
                    mWaveMarks[d] = base;
                    mWaveStack.add({d, 0});
                } else {
                    mWaveMarks[frame.id] = base + 1;
                    mWaveOrder.add(frame.id);
                    mWaveStack.removeLast();
                }
            }
        }
    }
    return true;
}

// Three marks per wave; before they run out, every mark goes back to 0.
void CViewAreaSolver::nextWave() {
    if (mWaveBase > 0xFFFFFFF0u) {
        for (std::uint32_t id = 0; id < mWaveMarks.capacity(); ++id) mWaveMarks[id] = 0;
        mWaveBase = 0;
    }
    mWaveBase += 3;
}

void CViewAreaSolver::evaluateDependants(const CSolverVariable* v, int depth) {
    // The next dependant's record is fetched while this one is evaluated.
    for (int i = 0; i < v->dependantCount; ++i) {
        if (i + 1 < v->dependantCount) {
            const std::uint32_t next = v->dependants[i + 1];
            if (next < mStore.capacity()) __builtin_prefetch(mStore.at(next));
        }
        evaluate(int(v->dependants[i]), depth);
    }
}

void CViewAreaSolver::clearExpression(int id) {
    CSolverVariable* v = findVariable(id);
    if (!v) return;
    unlinkInputs(id, v, -1);
    v->programLength = 0;
}

// Every opcode checks its operands, so that no program, whatever its words,
// reads or writes outside the stack, the constant pool or the store: a
// program that runs short of operands, overfills the stack, names a free or
// unknown variable or an unknown constant, or gives opMaxN a count that is
// negative, not finite or larger than the values below it yields no result.
__attribute__((noinline)) bool CViewAreaSolver::runProgram(const std::uint32_t* words, int count,
                                                           double* result) const {
    double stack[kStackSize];
    int sp = 0;
    const double* constants = mConstants.data();
    const std::uint32_t constantCount = std::uint32_t(mConstants.count());
    for (int i = 0; i < count; ++i) {
        switch (words[i]) {
        case opConst: {
            if (++i >= count || words[i] >= constantCount || sp == kStackSize) return false;
            stack[sp++] = constants[words[i]];
            break;
        }
        case opVar: {
            if (++i >= count || sp == kStackSize) return false;
            const CSolverVariable* v = findVariable(int(words[i]));
            if (!v) return false;
            stack[sp++] = v->value;
            break;
        }
        case opDiv:
            if (sp < 2) return false;
            --sp;
            stack[sp - 1] = stack[sp - 1] / stack[sp];
            break;
        case opDivOr: {
            if (sp < 3) return false;
            sp -= 2;
            const double b = stack[sp];
            if (std::fabs(b) > 0.0001 * std::fabs(b)) stack[sp - 1] = stack[sp - 1] / b;
            else stack[sp - 1] = stack[sp + 1];
            break;
        }
        case opHalf:
            if (sp < 1) return false;
            stack[sp - 1] = stack[sp - 1] * 0.5;
            break;
        case opFloor:
            if (sp < 1) return false;
            stack[sp - 1] = std::floor(stack[sp - 1]);
            break;
        case opMax:
            if (sp < 2) return false;
            --sp;
            stack[sp - 1] = larger(stack[sp - 1], stack[sp]);
            break;
        case opMaxN: {
            if (sp < 1) return false;
            const double n = roundHalfAway(stack[sp - 1]);
            if (!(n >= 0.0) || n > double(sp - 1)) return false;
            if (n == 0.0) {
                stack[sp - 1] = 0.0;
                break;
            }
            const int k = int(n);
            double m = -1e20;
            for (int j = sp - 1 - k; j < sp - 1; ++j) m = larger(m, stack[j]);
            sp -= k;
            stack[sp - 1] = m;
            break;
        }
        case opMin:
            if (sp < 2) return false;
            --sp;
            stack[sp - 1] = smaller(stack[sp - 1], stack[sp]);
            break;
        case opClamp:
            if (sp < 3) return false;
            sp -= 2;
            stack[sp - 1] = smaller(larger(stack[sp - 1], stack[sp]), stack[sp + 1]);
            break;
        case opSub:
            if (sp < 2) return false;
            --sp;
            stack[sp - 1] = stack[sp - 1] - stack[sp];
            break;
        case opMul:
            if (sp < 2) return false;
            --sp;
            stack[sp - 1] = stack[sp - 1] * stack[sp];
            break;
        case opAdd:
            if (sp < 2) return false;
            --sp;
            stack[sp - 1] = stack[sp - 1] + stack[sp];
            break;
        case opRound:
            if (sp < 1) return false;
            stack[sp - 1] = roundHalfAway(stack[sp - 1]);
            break;
        default:
            break;  // unknown words are skipped
        }
    }
    if (sp != 1) return false;
    *result = stack[0];
    return true;
}

bool CViewAreaSolver::verifyProgram(const std::uint32_t* words, int count) const {
    const std::uint32_t constantCount = std::uint32_t(mConstants.count());
    int depth = 0;
    bool constantOnTop = false;  // the value last pushed is a constant
    double top = 0.0;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t op = words[i];
        const bool wasConstant = constantOnTop;
        constantOnTop = false;
        int needs = 0;
        int pushes = 1;
        switch (op) {
        case opConst:
            if (++i >= count || words[i] >= constantCount) return false;
            top = mConstants[int(words[i])];
            constantOnTop = true;
            needs = 0;
            break;
        case opVar:
            if (++i >= count || !findVariable(int(words[i]))) return false;
            break;
        case opHalf:
        case opFloor:
        case opRound: needs = 1; break;
        case opDiv:
        case opMax:
        case opMin:
        case opSub:
        case opMul:
        case opAdd: needs = 2; break;
        case opDivOr:
        case opClamp: needs = 3; break;
        case opMaxN: {
            if (!wasConstant) return false;
            const double n = roundHalfAway(top);
            if (!(n >= 0.0) || n > double(depth - 1)) return false;
            needs = int(n) + 1;
            break;
        }
        default: pushes = 0; break;  // skipped
        }
        if (depth < needs) return false;
        depth = depth - needs + pushes;
        if (depth > kStackSize) return false;
    }
    return depth == 1;
}

// Evaluation of a verified program: the checks of runProgram are known to
// pass. The variables it reads were in use when it was set, and freeing one
// of them drops this program (its variable becomes a plain value), so they
// are still in use whenever it runs.
__attribute__((noinline)) bool CViewAreaSolver::runVerifiedProgram(const std::uint32_t* words, int count,
                                                                   double* result) const {
    // Threaded dispatch: each opcode jumps to the next one itself, which
    // predicts far better than one shared jump of a switch.
    static void* const kHandlers[] = {&&opConst_, &&opDiv_, &&opDivOr_, &&opHalf_, &&opFloor_,
                                      &&opMax_,   &&opMaxN_, &&opMin_,   &&opClamp_, &&opSub_,
                                      &&opMul_,   &&opAdd_,  &&opRound_, &&opVar_};
    double stack[kStackSize];
    double* sp = stack;  // one past the top
    const double* constants = mConstants.data();
    const std::uint32_t* w = words;
    const std::uint32_t* const end = words + count;
#define TRV_SOLVER_NEXT()                          \
    do {                                           \
        if (w == end) goto done;                   \
        const std::uint32_t op = *w++;             \
        if (op > opVar) goto skip;                 \
        goto* kHandlers[op];                       \
    } while (0)

    TRV_SOLVER_NEXT();
skip:
    TRV_SOLVER_NEXT();
opConst_:
    *sp++ = constants[*w++];
    TRV_SOLVER_NEXT();
opVar_:
    *sp++ = mValues[*w++];
    TRV_SOLVER_NEXT();
opDiv_:
    --sp;
    sp[-1] = sp[-1] / sp[0];
    TRV_SOLVER_NEXT();
opDivOr_:
    sp -= 2;
    sp[-1] = std::fabs(sp[0]) > 0.0001 * std::fabs(sp[0]) ? sp[-1] / sp[0] : sp[1];
    TRV_SOLVER_NEXT();
opHalf_:
    sp[-1] = sp[-1] * 0.5;
    TRV_SOLVER_NEXT();
opFloor_:
    sp[-1] = std::floor(sp[-1]);
    TRV_SOLVER_NEXT();
opMax_:
    --sp;
    sp[-1] = larger(sp[-1], sp[0]);
    TRV_SOLVER_NEXT();
opMaxN_: {
    const int k = int(roundHalfAway(sp[-1]));
    if (k == 0) {
        sp[-1] = 0.0;
    } else {
        double m = -1e20;
        for (const double* x = sp - 1 - k; x < sp - 1; ++x) m = larger(m, *x);
        sp -= k;
        sp[-1] = m;
    }
    TRV_SOLVER_NEXT();
}
opMin_:
    --sp;
    sp[-1] = smaller(sp[-1], sp[0]);
    TRV_SOLVER_NEXT();
opClamp_:
    sp -= 2;
    sp[-1] = smaller(larger(sp[-1], sp[0]), sp[1]);
    TRV_SOLVER_NEXT();
opSub_:
    --sp;
    sp[-1] = sp[-1] - sp[0];
    TRV_SOLVER_NEXT();
opMul_:
    --sp;
    sp[-1] = sp[-1] * sp[0];
    TRV_SOLVER_NEXT();
opAdd_:
    --sp;
    sp[-1] = sp[-1] + sp[0];
    TRV_SOLVER_NEXT();
opRound_:
    sp[-1] = roundHalfAway(sp[-1]);
    TRV_SOLVER_NEXT();
#undef TRV_SOLVER_NEXT
done:
    *result = stack[0];
    return true;
}

void CViewAreaSolver::unlinkInputs(int id, const CSolverVariable* v, int skip) {
    const std::uint32_t* w = v->program;
    const int n = v->programLength;
    for (int i = 0; i < n; ++i) {
        if (w[i] != opConst && w[i] != opVar) continue;
        if (++i >= n) break;
        if (w[i - 1] == opVar && int(w[i]) != skip) removeDependant(int(w[i]), id);
    }
}

void CViewAreaSolver::removeDependant(int input, int id) {
    CSolverVariable* v = findVariable(input);
    if (!v) return;
    // From the end: areas are mostly destroyed in reverse order of creation,
    // so the entry sought is near the end of a long list.
    for (int k = v->dependantCount - 1; k >= 0; --k) {
        if (v->dependants[k] != std::uint32_t(id)) continue;
        std::memmove(v->dependants + k, v->dependants + k + 1,
                     std::size_t(v->dependantCount - 1 - k) * sizeof(std::uint32_t));
        --v->dependantCount;
        ++mLinkGeneration;
        return;
    }
}

void CViewAreaSolver::resetLists(CSolverVariable* v) {
    if (v->program != v->programInline) memFree(v->program);
    if (v->dependants != v->dependantInline) memFree(v->dependants);
    v->program = v->programInline;
    v->programCapacity = CSolverVariable::kInlineProgram;
    v->dependants = v->dependantInline;
    v->dependantCapacity = CSolverVariable::kInlineDependants;
}

// ---- Queues ----
// Each area carries a mark per queue, so that "already queued" costs no
// search: a scale change queues every area of the tree many times over.

void CViewAreaSolver::queueRebuild(CViewArea* area) { queueArea(mRebuildQueue, area, kQueuedRebuild); }
void CViewAreaSolver::queueCompactSizeUpdate(CViewArea* area) {
    queueArea(mCompactSizeQueue, area, kQueuedCompactSize);
}
void CViewAreaSolver::queueRedraw(CViewArea* area) { queueArea(mRedrawQueue, area, kQueuedRedraw); }
void CViewAreaSolver::queueGeometryUpdate(CViewArea* area) { queueArea(mGeometryQueue, area, kQueuedGeometry); }

void CViewAreaSolver::removeArea(CViewArea* area) {
    removeFromQueue(mRebuildQueue, area, kQueuedRebuild);
    removeFromQueue(mCompactSizeQueue, area, kQueuedCompactSize);
    removeFromQueue(mRedrawQueue, area, kQueuedRedraw);
    removeFromQueue(mGeometryQueue, area, kQueuedGeometry);
}

void CViewAreaSolver::queueArea(CViewAreaQueue*& queue, CViewArea* area, std::uint8_t bit) {
    if (!area || (area->mSolverQueues & bit)) return;
    const bool first = !queue || queue->isEmpty();
    if (!queue) queue = newQueue();
    queue->add(area);
    area->mSolverQueues |= bit;
    if (first && mQueueHook) mQueueHook(mQueueHookContext);
}

CViewAreaQueue* CViewAreaSolver::takeQueue(CViewAreaQueue*& queue, std::uint8_t bit) {
    CViewAreaQueue* taken = queue;
    queue = nullptr;
    if (taken)
        for (CViewArea* area : *taken) area->mSolverQueues &= std::uint8_t(~bit);
    return taken;
}

void CViewAreaSolver::removeFromQueue(CViewAreaQueue* queue, CViewArea* area, std::uint8_t bit) {
    if (!queue) return;
    const int i = queue->indexOf(area);
    if (i < 0) return;
    queue->remove(i);
    area->mSolverQueues &= std::uint8_t(~bit);
}

void CViewAreaSolver::releaseQueue(CViewAreaQueue* queue) {
    if (!queue) return;
    if (mSpareCount < kSpareQueues) {
        queue->clear();
        mSpareQueues[mSpareCount++] = queue;
    } else {
        deleteQueue(queue);
    }
}

CViewAreaQueue* CViewAreaSolver::newQueue() {
    if (mSpareCount > 0) return mSpareQueues[--mSpareCount];
    return ::new (memAlloc(sizeof(CViewAreaQueue))) CViewAreaQueue();
}

void CViewAreaSolver::deleteQueue(CViewAreaQueue* queue) {
    if (!queue) return;
    queue->~CViewAreaQueue();
    memFree(queue);
}
