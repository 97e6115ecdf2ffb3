#pragma once

#include "Audio/CAudioProcessDefBase.h"

// Definition of the "audio:modGain" process: builds a CModGain.
class CModGainDef : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(CModGainDef, CAudioProcessDefBase)

public:
    CAudioProcessBase* createProcess() const override;
};
