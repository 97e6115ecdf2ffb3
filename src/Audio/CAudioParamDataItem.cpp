/*
 * Defines the abstract item base's destructor out of line; it does nothing.
 */
#include "Audio/CAudioParamDataItem.h"

CAudioParamDataItem::~CAudioParamDataItem() = default;
