/*
 * Picks, for each block, port 0 passed through, the matching channel of port 1, or denormal noise:
 * updateParams sets passFirst and muted, and process then reads them.
 */
#include "Audio/Processes/CModBypassModule.h"

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessTerminalBase.h"

void CModBypassModule::init() {
    seedDenormNoise(noise);
    emptiesInput0 = 1;
}

void CModBypassModule::registerParams() {
    regParam(kParamEnable, &enableStorage, &enableChanged);
    regParam(kParamGroupSolo, &soloStorage, &soloChanged);
}

void CModBypassModule::updateParams() {
    // The port-1 channel is looked up only on the initial update and kept in second.
    if (initialUpdate) owner->findInputChannels(&second, inputs, 1, 1);
    if (hasValues(enableStorage)) {
        const double enable = readParam(enableStorage, 0.0);
        passFirst = enable < 0.5 ? 1 : 0;
        // Enabled without a port-1 channel mutes at once, skipping the solo check; passFirst is
        // already 0 here.
        if (enable >= 0.5 && !second) {
            muted = 1;
            return;
        }
    } else {
        passFirst = 1;
    }

    bool anySolo = false, ownSolo = false;
    if (hasValues(soloStorage)) {
        for (std::int32_t j = 0; j < soloStorage->getGroupCount(); ++j) {
            const double* values = soloStorage->getGroupValues(j);
            // A group with no elements, null values, or a first value below 0.5 or not-a-number
            // does not count as soloed.
            if (soloStorage->getElementCount(j) < 1 || !values || !(values[0] >= 0.5)) continue;
            anySolo = true;
            if (std::uint32_t(j) == group) ownSolo = true;
        }
    }
    // For example, with group 2 soloed and this module's group 0 not, it is muted.
    muted = anySolo && !ownSolo ? 1 : 0;
    if (muted) passFirst = 0;
}

void CModBypassModule::process() {
    if (passFirst) {
        passInput0();
        return;
    }
    processOther();
}

void CModBypassModule::processOther() {
    if (muted) {
        double* out = newBlock();
        fillDenormNoise(noise, out, std::int32_t(blockLength));
        *output0 = out;
    } else {
        passBlock(0, second && *second ? (*second)->block : nullptr);
    }
    dropInput0();
}
