/*
 * Tests the op runners runParamOp and runBlockOp. Each one fills a pooled CFilterOpContext with
 * the descriptor, count, scalar and arguments, retains every argument block for the call and
 * releases it afterwards. An op context is reused only when idle, so nested runs get a second one.
 * Further tests cover releasing idle op contexts, ownership of registered workspaces, and running
 * the real first-order ops on blocks of a CAudioBlockPoolSet. An op receives only its op context,
 * so the recording ops copy what they see into the global seen.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/Filters/CFilterContext.h"
#include "Audio/Filters/CFirstOrderFilterState.h"
#include "Audio/Filters/CFilterOpContext.h"
#include "Audio/Filters/CFilterOpDesc.h"
#include "Audio/Filters/CKRSTWContextWorkspace.h"

namespace {

// A context that counts the references the runners take and give back.
class CountingContext : public CFilterContext {
public:
    // refs holds the net retain count per block; released keeps the blocks in the order they were
    // given back.
    std::map<void*, int> refs;
    std::vector<void*> released;
    void retainBlock(void* block) override { ++refs[block]; }
    void releaseBlock(void* block) override {
        --refs[block];
        released.push_back(block);
    }
};

// What an op saw when it ran.
struct SeenRun {
    CFilterOpContext* op = nullptr;
    const CFilterOpDesc* desc = nullptr;
    int count = 0;
    double scalar = 0;
    void* args[CFilterOpContext::kArgCount] = {};
    double* views[CFilterOpContext::kArgCount] = {};
    std::map<void*, int> refsDuringCall;
};
// seen is written by the recording ops. current lets recordOp snapshot the reference counts while
// the op is still running.
SeenRun seen;
CountingContext* current = nullptr;

void recordOp(CFilterOpContext* op) {
    seen.op = op;
    seen.desc = op->op;
    seen.count = op->count;
    seen.scalar = op->scalar;
    for (int i = 0; i < CFilterOpContext::kArgCount; ++i) {
        seen.args[i] = op->args[i];
        seen.views[i] = op->views[i];
    }
    if (current) seen.refsDuringCall = current->refs;
}

// Descriptors whose function records the call: one is run through runParamOp, the other through
// runBlockOp.
const CFilterOpDesc kParamDesc = {recordOp, 2, 1, "test_param"};
const CFilterOpDesc kBlockDesc = {recordOp, 3, 3, "test_block"};

class CountedFilterWorkspace : public CKRSTWContextWorkspace {
public:
    explicit CountedFilterWorkspace(int* deleted) : mDeleted(deleted) {}
    // The destructor counts deletions, which shows when the context frees a workspace it owns.
    ~CountedFilterWorkspace() override { ++*mDeleted; }

private:
    int* mDeleted;
};

}  // namespace

TEST(CFilterContext, RunnersFillTheOpContextAndBalanceReferences) {
    CountingContext context;
    current = &context;
    alignas(16) double state[16], params[3], out[8], in[8];

    // A param op gets a count, its state and params blocks, and the sample rate as its scalar.
    runParamOp(&context, &kParamDesc, 3, state, params, 44100.0);
    EXPECT_EQ(seen.desc, &kParamDesc);
    EXPECT_EQ(seen.count, 3);
    EXPECT_EQ(seen.scalar, 44100.0);
    EXPECT_EQ(seen.args[0], static_cast<void*>(state));
    EXPECT_EQ(seen.args[1], static_cast<void*>(params));
    EXPECT_EQ(seen.views[0], state);
    EXPECT_EQ(seen.views[1], params);
    EXPECT_EQ(seen.refsDuringCall[state], 1);  // held during the call...
    EXPECT_EQ(seen.refsDuringCall[params], 1);
    EXPECT_EQ(context.refs[state], 0);  // ...and given back after it
    EXPECT_EQ(context.refs[params], 0);

    // The first op context is kept so the next run can show it was reused.
    CFilterOpContext* first = seen.op;
    context.released.clear();
    runBlockOp(&context, &kBlockDesc, 8, out, state, in);
    EXPECT_EQ(seen.op, first);  // the idle op context is reused
    EXPECT_EQ(seen.desc, &kBlockDesc);
    EXPECT_EQ(seen.count, 8);
    EXPECT_EQ(seen.scalar, 44100.0);  // block ops leave the scalar alone
    EXPECT_EQ(seen.views[0], out);
    EXPECT_EQ(seen.views[1], state);
    EXPECT_EQ(seen.views[2], in);
    EXPECT_EQ(seen.refsDuringCall[in], 1);
    // Blocks are given back in argument order: out, state, in.
    EXPECT_EQ(context.released, (std::vector<void*>{out, state, in}));
    for (const auto& r : context.refs) EXPECT_EQ(r.second, 0);
    // The single op context created so far has returned to the idle pool.
    EXPECT_EQ(context.getIdleOpContextCount(), 1);
    current = nullptr;
}

namespace {
// Gives the outer op's function access to the context, since it cannot reach the context
// otherwise.
CFilterContext* nestedContext = nullptr;
CFilterOpContext* innerOp = nullptr;
void innerRecord(CFilterOpContext* op) { innerOp = op; }
const CFilterOpDesc kInnerDesc = {innerRecord, 3, 3, "test_inner"};
void outerRunsInner(CFilterOpContext* op) {
    // Runs while the outer op context is still busy, so the runner has to hand out a second one.
    runBlockOp(nestedContext, &kInnerDesc, op->count, op->views[0], op->views[1], op->views[2]);
    // Recorded after the inner run, so seen.op holds the outer op context.
    seen.op = op;
}
const CFilterOpDesc kOuterDesc = {outerRunsInner, 3, 3, "test_outer"};
}  // namespace

TEST(CFilterContext, AnOpContextServesOneCallAtATime) {
    CFilterContext context;
    nestedContext = &context;
    alignas(16) double a[4], b[4], c[4];
    runBlockOp(&context, &kOuterDesc, 4, a, b, c);
    EXPECT_NE(innerOp, seen.op);
    // Both op contexts are idle again after the nested run.
    EXPECT_EQ(context.getIdleOpContextCount(), 2);
    runBlockOp(&context, &kOuterDesc, 4, a, b, c);
    EXPECT_EQ(context.getIdleOpContextCount(), 2);  // nothing new after the first calls
    // releaseFilterResources drops the idle op contexts.
    context.releaseFilterResources();
    EXPECT_EQ(context.getIdleOpContextCount(), 0);
    nestedContext = nullptr;
}

TEST(CFilterContext, OwnsItsWorkspaces) {
    int deleted = 0;
    {
        CFilterContext context;
        auto* first = new CountedFilterWorkspace(&deleted);
        // registerWorkspace takes ownership of the workspace under its id, and findWorkspace
        // returns null for an id with none.
        context.registerWorkspace(7, first);
        context.registerWorkspace(8, new CountedFilterWorkspace(&deleted));
        EXPECT_EQ(context.findWorkspace(7), first);
        EXPECT_EQ(context.findWorkspace(9), nullptr);
        context.registerWorkspace(7, first);  // the same one again: kept
        EXPECT_EQ(deleted, 0);
        auto* second = new CountedFilterWorkspace(&deleted);
        context.registerWorkspace(7, second);  // a replacement deletes the old one
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(context.findWorkspace(7), second);
    }
    // The context's destructor deletes the two remaining workspaces, on top of the one already
    // replaced: 1 + 2 = 3.
    EXPECT_EQ(deleted, 3);
}

// With the instance's block pool set as context, the ops run on pool blocks
// and every block keeps the single reference its owner holds.
TEST(CFilterContext, PoolBlocksKeepTheirReferenceCounts) {
    // The pool set serves as the filter context, so retain and release act on the pool's reference
    // counts.
    CAudioBlockPoolSet set;
    CAudioBlockPool* pool = set.getPool(0);
    double* state = pool->alloc(CFirstOrderFilterState::kStateBytes);
    double* params = pool->alloc(3 * sizeof(double));
    double* in = pool->alloc(64 * sizeof(double));
    double* out = pool->alloc(64 * sizeof(double));
    params[0] = 0.5;
    params[1] = 0.0;
    params[2] = -0.5;
    for (int i = 0; i < 64; ++i) in[i] = 1.0;

    // The init op sets up the state from params first; the LP1 op then filters the constant input
    // with that state.
    runParamOp(&set, &filterOpTable[kFilterOpLPHP1Init], 3, state, params, 44100.0);
    runBlockOp(&set, &filterOpTable[kFilterOpLP1], 64, out, state, in);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], 0.75);
    // Each retain during a run was matched by a release, so every block keeps only its owner's
    // reference.
    for (double* block : {state, params, in, out}) EXPECT_EQ(CAudioBlockPool::refCount(block), 1u);
    // Gives back the owner's reference to each block.
    for (double* block : {state, params, in, out}) CAudioBlockPool::release(block);
}
