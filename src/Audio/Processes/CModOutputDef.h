#pragma once

#include "Audio/CAudioProcessDefBase.h"

// Definition of the "audio:modOutput" process: builds a CModOutput, the end
// of the graph.
class CModOutputDef : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(CModOutputDef, CAudioProcessDefBase)

public:
    CAudioProcessBase* createProcess() const override;
};
