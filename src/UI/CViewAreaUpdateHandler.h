#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "UI/CViewRect.h"

class CError;

// The interface through which a layout area reaches its view: the geometry
// update reports the area's new rectangles, and the layout pass asks the view
// to measure its content and set its compact size.
class CViewAreaUpdateHandler : public CCheckedObject {
public:
    CViewAreaUpdateHandler() = default;
    ~CViewAreaUpdateHandler() override;

    // The area's total and clip rectangles changed (or a report was forced).
    virtual CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip);
    // Measures the content and sets the compact size; the default does nothing.
    virtual CError* updateCompactSize();

    std::uint8_t debug = 0;  // the view's "debug" attribute
    CString name;            // the view's full name
};
