#pragma once

#include "Audio/CAudioProcessDefBase.h"

// Definition of the "audio:modDualMono" process: builds a CModDualMono.
class CModDualMonoDef : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(CModDualMonoDef, CAudioProcessDefBase)

public:
    CAudioProcessBase* createProcess() const override;
};
