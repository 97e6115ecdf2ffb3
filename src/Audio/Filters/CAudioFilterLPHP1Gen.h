#pragma once

#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/CString.h"

// "audio:fltgen-lphp1": one first-order stage at the value of "freq",
// 3 dB down there. Attribute "type": 0 low-pass (default), 1 high-pass,
// 2 high-pass with a gain that pins the response at the cutoff to -3 dB.
// A cutoff above half the sample rate is brought down to it, so the stage
// keeps following the control there.
class CAudioFilterLPHP1Gen : public CAudioFilterGen {
    TRV_OBJECT_CLASS(CAudioFilterLPHP1Gen, CAudioFilterGen)

public:
    // Reads "type"; one outside 0..2 is an error (InvalidType).
    CError* init() override;
    void generate(CFilterList& list, const CFilterGenParams& params, CFilterContext* context,
                  double sampleRate) const override;

    std::int32_t getType() const { return mType; }

private:
    std::int32_t mType = 0;
    CString mFreqName{"freq"};  // the name the cutoff is looked up by
};
