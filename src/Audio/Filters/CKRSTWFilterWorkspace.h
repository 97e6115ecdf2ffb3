#pragma once

#include <cstdint>

#include "Audio/Filters/CFilterKind.h"
#include "Audio/Filters/CKRSTWContextWorkspace.h"
#include "Core/CMap.h"

class CFilterContext;
struct CFilterOpDesc;

// The filter kinds of one filter context, by kind id. Kinds are added on
// first use by the generators and never removed; map nodes do not move, so a
// kind pointer stays valid as long as the workspace.
class CKRSTWFilterWorkspace : public CKRSTWContextWorkspace {
public:
    explicit CKRSTWFilterWorkspace(CFilterContext* context) : mContext(context) {}
    ~CKRSTWFilterWorkspace() override;

    CFilterContext* getContext() const { return mContext; }
    int getKindCount() const { return mKinds.count(); }

    // The kind with that id, or null.
    CFilterKind* findKind(std::int32_t kindId) const { return mKinds.findValue(kindId); }
    // The kind with that id; when there is none yet, one is inserted with the
    // given op rows and state size (an existing kind is returned unchanged).
    CFilterKind* findOrAddKind(std::int32_t kindId, const CFilterOpDesc* setUpOp,
                               const CFilterOpDesc* updateOp, const CFilterOpDesc* processOp,
                               std::int32_t stateSize);

private:
    CMap<std::int32_t, CFilterKind> mKinds;
    CFilterContext* mContext;
};

// The filter workspace of a context (registry key 65535), made and
// registered on first use.
CKRSTWFilterWorkspace* getFilterWorkspace(CFilterContext* context);
