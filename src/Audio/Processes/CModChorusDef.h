#pragma once

#include "Audio/CAudioProcessDefBase.h"

// Definition of the "audio:modChorus" process: builds a CModChorus.
class CModChorusDef : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(CModChorusDef, CAudioProcessDefBase)

public:
    CAudioProcessBase* createProcess() const override;
};
