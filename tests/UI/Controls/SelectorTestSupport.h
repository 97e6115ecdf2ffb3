#pragma once

// The test tags of tests/data/UI/Controls/Selectors.xml, registered once for
// the test program.

#include "Core/CSharedAttribute.h"
#include "Core/ObjectTestSupport.h"

inline void registerSelectorTestCreators() {
    static const CCreatorTableEntry creators[] = {
        creatorRow<CSharedAttribute>("test:sel-shared-attribute"),
        TRV_CREATOR_END,
    };
    static bool registered = false;
    if (registered) return;
    registered = true;
    registerTestCreators(creators);
}
