#pragma once

#include "Audio/CAudioProcessDefBase.h"

// Definition of the "audio:modFilterIIR" process: builds a CModFilterIIR.
// Its modules read "gen-array" (the generator array) and take every
// parameter allocation but "count", "index" and "points" as a generator
// parameter; allocation 0 selects the generator.
class CModFilterIIRDef : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(CModFilterIIRDef, CAudioProcessDefBase)

public:
    CAudioProcessBase* createProcess() const override;
};
