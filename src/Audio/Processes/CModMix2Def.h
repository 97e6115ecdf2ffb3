#pragma once

#include "Audio/CAudioProcessDefBase.h"

// Definition of the "audio:modMix2" process: builds a CModMix2.
class CModMix2Def : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(CModMix2Def, CAudioProcessDefBase)

public:
    CAudioProcessBase* createProcess() const override;
};
