#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CMap.h"

class CKRSTWContextWorkspace;
struct CFilterOpContext;
struct CFilterOpDesc;

// What the filter ops need of their owner: it lends op contexts (kept on a
// free list, so that after the first calls running an op allocates nothing)
// and owns the workspace registry. The instance's audio block pool set is
// the filter context of its filter modules; it derives from this class and
// maps the two block-reference hooks onto its blocks' reference counts. Used
// by one thread at a time; nothing here locks.
class CFilterContext : public CCheckedObject {
public:
    static constexpr std::int32_t kFilterWorkspaceKey = 65535;

    CFilterContext() = default;
    CFilterContext(const CFilterContext&) = delete;
    CFilterContext& operator=(const CFilterContext&) = delete;
    ~CFilterContext() override;

    // One extra reference on a block that an op call receives, and its
    // release after the call (the last reference returns the block to its
    // pool). The base class serves plain buffers and does nothing.
    virtual void retainBlock(void* block);
    virtual void releaseBlock(void* block);

    // The registered workspace with that key, or null.
    CKRSTWContextWorkspace* findWorkspace(std::int32_t key) const;
    // Registers a workspace that the context then owns; one registered
    // earlier under the same key is deleted.
    void registerWorkspace(std::int32_t key, CKRSTWContextWorkspace* workspace);

    // An op context from the free list, or a new one from the memory pools.
    CFilterOpContext* takeOpContext();
    void returnOpContext(CFilterOpContext* op);
    int getIdleOpContextCount() const;

    // Deletes every registered workspace and frees the idle op contexts. Run
    // by the destructor; a derived owner may run it earlier in its own
    // destruction. The context stays usable.
    void releaseFilterResources();

private:
    CFilterOpContext* mFreeOps = nullptr;
    CMap<std::int32_t, CKRSTWContextWorkspace*> mWorkspaces;
};

// Runs a set-up or update op: arguments (state, parameters), the value count
// of the parameter block as count and the sample rate as scalar.
void runParamOp(CFilterContext* context, const CFilterOpDesc* op, std::int32_t valueCount,
                void* state, double* params, double sampleRate);

// Runs a block op: arguments (output, state, input) and the sample count.
// The op context's scalar is left as it was.
void runBlockOp(CFilterContext* context, const CFilterOpDesc* op, std::int32_t count, double* out,
                void* state, double* in);
