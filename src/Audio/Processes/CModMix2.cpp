#include "Audio/Processes/CModMix2.h"

#include "Audio/CAudioProcessDefBase.h"

CError* CModMix2::init() {
    if (definition()) mMidGain = definition()->getAttrDouble("mid-gain");
    return CAudioProcessTerminal<CModMix2Module>::init();
}
