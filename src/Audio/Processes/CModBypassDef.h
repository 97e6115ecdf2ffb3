#pragma once

#include "Audio/CAudioProcessDefBase.h"

// Definition of the "audio:modBypass" process: builds a CModBypass.
class CModBypassDef : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(CModBypassDef, CAudioProcessDefBase)

public:
    CAudioProcessBase* createProcess() const override;
};
