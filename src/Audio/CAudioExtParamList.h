#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"

class CAudioExtParam;

// The exported parameters of an instance ("audio:ext-param-list", object
// "plugin.ext-param-list"): its CAudioExtParam children in order of
// addition; the position is the host index. Changes only while the data set
// is built or torn down.
class CAudioExtParamList : public CObject {
    TRV_OBJECT_CLASS(CAudioExtParamList, CObject)

public:
    CError* onAddChild(CObject* child) override;
    void removeChild(CObject* child) override;

    CArray<CAudioExtParam*> params;
};
