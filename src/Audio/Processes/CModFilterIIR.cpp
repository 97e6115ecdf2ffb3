/*
 * Detaches each live, previous and retired module from the generation memo before the memo is
 * destroyed.
 */
#include "Audio/Processes/CModFilterIIR.h"

namespace {

// Null modules are skipped; a nulled memo pointer keeps later module destructors off the memo.
void detach(CAudioModule* module) {
    if (module) static_cast<CModFilterIIRModule*>(module)->generationMemo = nullptr;
}

}  // namespace

CModFilterIIR::~CModFilterIIR() {
    for (std::int32_t i = 0; i < slotCount(); ++i) {
        detach(slot(i)->module);
        detach(slot(i)->previous);
    }
    for (std::int32_t i = 0; i < retiredCount(); ++i) detach(retiredModule(i));
    generationMemo.filters = nullptr;
}
