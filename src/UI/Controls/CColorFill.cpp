/*
 * Fills the base region with the view's own colour, passing 255.
 */
#include "UI/Controls/CColorFill.h"

TRV_CLASS_INFO_BEGIN(CColorFill)
TRV_CLASS_INFO_END

CColorFill::~CColorFill() = default;

void CColorFill::paint(CSector* sector) { fillRegion(sector, kBaseRegion, &mColor, 255); }
