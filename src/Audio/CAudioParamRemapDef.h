#pragma once

#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"

// Pairs of an old and a new parameter name ("audio:param-remap"), from the
// attributes "orig" and "new" (taken as written) and from "content" children
// whose "value" lists pairs "old = new" separated by ";" (or, without any
// ";", by blanks); content pairs are trimmed. Read in the third pass, when
// the content children exist; at least one pair is required.
class CAudioParamRemapDef : public CObject {
    TRV_OBJECT_CLASS(CAudioParamRemapDef, CObject)

public:
    struct Pair {
        CString oldName;
        CString newName;
    };

    CError* initChilds() override;

    COwnedArray<Pair> remaps;

private:
    void addPair(const CString& oldName, const CString& newName);
};
