/*
 * Looks up a range name in the view's image set. An empty name falls back to the shown state's
 * range name, and to the "image-set-range" attribute when that is empty too. The result is (0, -1)
 * when the set or the range is missing.
 */
#include "UI/Controls/CImageSetRange.h"

#include "Core/CString.h"
#include "Other/CImageSet.h"
#include "UI/CView.h"
#include "UI/CViewStateData.h"

CImageSetRange CImageSetRange::find(const CView& view, const CString& name) {
    const CImageSet* set = view.getImageSet();
    if (!set) return CImageSetRange{};
    const CString* key = &name;
    if (name.isEmpty()) {
        const CViewStateData* states = view.getStateData();
        key = states && !states->shown.imageSetRange.isEmpty() ? &states->shown.imageSetRange
                                                               : &view.getAttrStr("image-set-range");
    }
    const CImageRange* range = set->ranges.findValue(*key);
    return range ? CImageSetRange{range->first, range->last} : CImageSetRange{};
}
