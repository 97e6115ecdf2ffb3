#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

// "audio:fltgen-bypass": a generator that makes no filter (a filter module
// on it passes its input through).
class CAudioFilterBypassGen : public CAudioFilterGen {
    TRV_OBJECT_CLASS(CAudioFilterBypassGen, CAudioFilterGen)

public:
    void generate(CFilterList& list, const CFilterGenParams& params, CFilterContext* context,
                  double sampleRate) const override;
};
