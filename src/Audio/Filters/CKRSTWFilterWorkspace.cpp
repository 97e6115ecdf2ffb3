/*
 * Looks up or creates the filter kinds of a workspace, and finds or makes a context's one filter
 * workspace.
 */
#include "Audio/Filters/CKRSTWFilterWorkspace.h"

#include "Audio/Filters/CFilterContext.h"

CKRSTWFilterWorkspace::~CKRSTWFilterWorkspace() = default;

CFilterKind* CKRSTWFilterWorkspace::findOrAddKind(std::int32_t kindId, const CFilterOpDesc* setUpOp,
                                                  const CFilterOpDesc* updateOp,
                                                  const CFilterOpDesc* processOp,
                                                  std::int32_t stateSize) {
    const int before = mKinds.count();
    CFilterKind* kind = &mKinds.findOrInsert(kindId)->value;
    // A larger count means findOrInsert made a new node, so only then are the op rows and state
    // size stored; an existing kind keeps its first ones.
    if (mKinds.count() != before) {
        kind->setUpOp = setUpOp;
        kind->updateOp = updateOp;
        kind->processOp = processOp;
        kind->stateSize = stateSize;
    }
    return kind;
}

CKRSTWFilterWorkspace* getFilterWorkspace(CFilterContext* context) {
    // Only a filter workspace is ever registered under this key.
    if (CKRSTWContextWorkspace* found = context->findWorkspace(CFilterContext::kFilterWorkspaceKey))
        return static_cast<CKRSTWFilterWorkspace*>(found);
    // It is registered before returning, so the next call finds it instead of making another.
    CKRSTWFilterWorkspace* workspace = new CKRSTWFilterWorkspace(context);
    context->registerWorkspace(CFilterContext::kFilterWorkspaceKey, workspace);
    return workspace;
}
