/*
 * Lends op contexts from a free list and owns workspaces by key. The two runners take an op
 * context, retain and store its argument blocks, run the op, release the blocks and return the
 * context. Running an op therefore allocates only while the free list is empty.
 */
#include "Audio/Filters/CFilterContext.h"

#include <new>

#include "Audio/Filters/CFilterOpContext.h"
#include "Audio/Filters/CFilterOpDesc.h"
#include "Audio/Filters/CKRSTWContextWorkspace.h"
#include "Core/CMemPool.h"

CFilterContext::~CFilterContext() { releaseFilterResources(); }

// In the base class, retain and release are no-ops.
void CFilterContext::retainBlock(void*) {}

void CFilterContext::releaseBlock(void*) {}

CKRSTWContextWorkspace* CFilterContext::findWorkspace(std::int32_t key) const {
    CKRSTWContextWorkspace* const* found = mWorkspaces.findValue(key);
    return found ? *found : nullptr;
}

void CFilterContext::registerWorkspace(std::int32_t key, CKRSTWContextWorkspace* workspace) {
    // Indexing inserts a null slot for a new key, and deleting null does nothing.
    CKRSTWContextWorkspace*& slot = mWorkspaces[key];
    // Registering the same pointer again must not delete the workspace being kept.
    if (slot != workspace) delete slot;
    slot = workspace;
}

CFilterOpContext* CFilterContext::takeOpContext() {
    if (CFilterOpContext* op = mFreeOps) {
        mFreeOps = op->next;
        // Cleared so that a lent context carries no link into the free list.
        op->next = nullptr;
        return op;
    }
    // Placed in pool memory. releaseFilterResources gives it back with memFree.
    CFilterOpContext* op = ::new (memAlloc(sizeof(CFilterOpContext))) CFilterOpContext();
    return op;
}

void CFilterContext::returnOpContext(CFilterOpContext* op) {
    // Returned contexts are not cleared; the runners overwrite their fields on the next take.
    op->next = mFreeOps;
    mFreeOps = op;
}

int CFilterContext::getIdleOpContextCount() const {
    int n = 0;
    // Counts by walking the whole free list.
    for (const CFilterOpContext* op = mFreeOps; op; op = op->next) ++n;
    return n;
}

void CFilterContext::releaseFilterResources() {
    // Each workspace is deleted before the map is emptied, since the map does not own them.
    for (auto& node : mWorkspaces) {
        delete node.value;
        node.value = nullptr;
    }
    mWorkspaces.clear();
    // Only idle contexts are freed; any still lent out stay with their users.
    while (CFilterOpContext* op = mFreeOps) {
        mFreeOps = op->next;
        memFree(op);
    }
}

namespace {

// Steps shared by both runners once the op context is filled: the call, the
// release of the argument references and the return of the op context.
void finishRun(CFilterContext* context, CFilterOpContext* op, const CFilterOpDesc* desc) {
    desc->run(op);
    // Bounded by kArgCount so that a descriptor's count cannot read past the argument array.
    for (int i = 0; i < desc->argCount && i < CFilterOpContext::kArgCount; ++i)
        context->releaseBlock(op->args[i]);
    context->returnOpContext(op);
}

void setArg(CFilterContext* context, CFilterOpContext* op, int i, void* block) {
    context->retainBlock(block);
    op->args[i] = block;
    // The same block also appears as a double view for the op.
    op->views[i] = static_cast<double*>(block);
}

void clearArgsFrom(CFilterOpContext* op, int first) {
    for (int i = first; i < CFilterOpContext::kArgCount; ++i) {
        // Slots the call does not use are nulled, so no pointer from an earlier call stays in
        // them.
        op->args[i] = nullptr;
        op->views[i] = nullptr;
    }
}

}  // namespace

void runParamOp(CFilterContext* context, const CFilterOpDesc* op, std::int32_t valueCount,
                void* state, double* params, double sampleRate) {
    CFilterOpContext* call = context->takeOpContext();
    call->op = op;
    call->count = valueCount;
    // Parameter ops get the sample rate as their scalar.
    call->scalar = sampleRate;
    setArg(context, call, 0, state);
    setArg(context, call, 1, params);
    clearArgsFrom(call, 2);
    finishRun(context, call, op);
}

void runBlockOp(CFilterContext* context, const CFilterOpDesc* op, std::int32_t count, double* out,
                void* state, double* in) {
    CFilterOpContext* call = context->takeOpContext();
    call->op = op;
    call->count = count;
    setArg(context, call, 0, out);
    setArg(context, call, 1, state);
    setArg(context, call, 2, in);
    // A block op fills three arguments and leaves scalar untouched.
    clearArgsFrom(call, 3);
    finishRun(context, call, op);
}
