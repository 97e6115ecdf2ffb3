#pragma once

#include "Audio/CAudioProcessDefBase.h"

// Definition of the "audio:modMeter" process: builds a CModMeter. Its
// modules read "is-diff", "is-compression", "is-inverted" (booleans) and
// "fps" (publications per second; empty follows the editors' rate).
class CModMeterDef : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(CModMeterDef, CAudioProcessDefBase)

public:
    CAudioProcessBase* createProcess() const override;
};
