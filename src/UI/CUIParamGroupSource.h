#pragma once

#include <cstdint>

// What a UI param follows when its "group-selector" names an object instead
// of a fixed group number: the object answers the group the editor shows and
// fires "group-change" (argument "index", the new group) on itself when it
// changes. The parameter group selector implements it beside CObject.
class CUIParamGroupSource {
public:
    virtual ~CUIParamGroupSource() = default;
    virtual std::int32_t getCurrentGroup() = 0;
};
