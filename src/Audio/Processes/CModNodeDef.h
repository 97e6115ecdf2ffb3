#pragma once

#include "Audio/CAudioProcessDefBase.h"

// Definition of the "audio:modNode" process: builds a CModNode. Inside a
// composite the definition marks a junction and no process is built.
class CModNodeDef : public CAudioProcessDefBase {
    TRV_OBJECT_CLASS(CModNodeDef, CAudioProcessDefBase)

public:
    CAudioProcessBase* createProcess() const override;
};
