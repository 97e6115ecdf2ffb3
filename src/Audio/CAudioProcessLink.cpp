/*
 * Constructs a live link bound to a producer sub-port and the reader's change counter, and frees
 * its compensation entries on destruction.
 */
#include "Audio/CAudioProcessLink.h"

#include "Audio/CAudioLinkComp.h"

CAudioProcessLink::CAudioProcessLink(std::uint32_t sourcePort, std::uint32_t* changeCounter)
    : sourcePort(sourcePort) {
    layout.changeCounter = changeCounter;
}

CAudioProcessLink::~CAudioProcessLink() {
    for (CAudioLinkComp* comp : comps) delete comp;
    comps.release();
}
