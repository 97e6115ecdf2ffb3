#pragma once

#include "Audio/ParamFilters/CAudioParamFilter.h"

// The group-solo bypass filter: the destination (group 0, one element) is
// 1.0 while no group of the first source has a first value of 0.5 or more
// (no channel group soloed), 0.0 as soon as one has. Groups without
// elements are ignored; further sources and destinations are locked but
// not used.
class CAudioParamFilterBypassGroupSolo : public CAudioParamFilter {
public:
    std::int32_t getRequiredSrcCount() const override { return 1; }
    std::int32_t getRequiredDstCount() const override { return 1; }
    // Ignores the written block's range.
    void apply(CAudioParamFilterParam* src, CAudioParamFilterParam* dst, const CAudioParamValueBlock& block,
               CAudioParamWriteContext& context) override;
};
