/*
 * The generate method does nothing, so the filter list stays empty.
 */
#include "Audio/Filters/CAudioFilterBypassGen.h"

TRV_CLASS_INFO_BEGIN(CAudioFilterBypassGen)
TRV_CLASS_INFO_END

void CAudioFilterBypassGen::generate(CFilterList&, const CFilterGenParams&, CFilterContext*, double) const {}
