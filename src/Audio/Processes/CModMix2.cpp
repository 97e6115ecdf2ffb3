/*
 * Runs the two-input mix. init reads the definition's mid-gain before the base initialisation
 * runs. reset and reconfigure rerun notePair after the base work, so the pair flag matches the
 * current modules.
 */
#include "Audio/Processes/CModMix2.h"

#include "Audio/CAudioProcessDefBase.h"

CError* CModMix2::init() {
    if (definition()) mMidGain = definition()->getAttrDouble("mid-gain");
    return CAudioProcessTerminal<CModMix2Module>::init();
}

void CModMix2::reset() {
    CAudioProcessTerminal<CModMix2Module>::reset();
    notePair();
}

void CModMix2::reconfigure() {
    CAudioProcessTerminal<CModMix2Module>::reconfigure();
    notePair();
}

void CModMix2::notePair() {
    // The flag is cleared first, so any failed check leaves the block on the per-module path.
    mPairMix = 0;
    // The run list holds the slots' modules and those fading out.
    if (runListCount() != 2 || slotCount() != 2) return;
    const auto* const left = static_cast<const CModMix2Module*>(runList()[0]);
    const auto* const right = static_cast<const CModMix2Module*>(runList()[1]);
    if (left->mixesInPlace() && right->mixesInPlace() && left->getWeight() == right->getWeight() &&
        left->getGainFactor() == right->getGainFactor())
        mPairMix = 1;
}
