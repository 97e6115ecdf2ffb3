#pragma once

#include <cstdint>

class CString;
class CView;

// The first and last frame, both included, of a named range of a view's
// image set; empty when last < first. The knob and the lamp meter pick
// their frames by range.
struct CImageSetRange {
    std::int32_t first = 0;
    std::int32_t last = -1;

    bool isEmpty() const { return last < first; }
    std::int32_t count() const { return isEmpty() ? 0 : last - first + 1; }

    // The range of that name in the view's image set. The empty name stands
    // for the view's current range: the one its shown state chose, else its
    // "image-set-range". (0, -1) without an image set or without such a
    // range; nothing is logged.
    static CImageSetRange find(const CView& view, const CString& name);
};
