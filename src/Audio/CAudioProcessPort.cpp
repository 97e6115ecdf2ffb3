/*
 * Builds a port with cleared channel tables, frees the input links it owns, and finds input links
 * and routes by linear search, returning the first match's index or -1.
 */
#include "Audio/CAudioProcessPort.h"

#include <cstring>

#include "Audio/CAudioProcessLink.h"

CAudioProcessPort::CAudioProcessPort(std::uint32_t id) : id(id) {
    std::memset(static_cast<void*>(channels), 0, sizeof channels);
    std::memset(static_cast<void*>(records), 0, sizeof records);
    // Every record starts with id -1, below the 0-based channel ids, so a cleared record carries
    // no valid channel id.
    for (CAudioChannelDesc& record : records) record.id = -1;
}

CAudioProcessPort::~CAudioProcessPort() {
    for (CAudioProcessLink* link : inputLinks) delete link;
    inputLinks.release();
    routes.release();
}

int CAudioProcessPort::findInputLink(const CAudioProcessLink* link) const {
    for (int i = 0; i < inputLinks.count(); ++i)
        if (inputLinks[i] == link) return i;
    return -1;
}

int CAudioProcessPort::findRoute(const CAudioProcessBase* dest, std::uint32_t destPort) const {
    for (int i = 0; i < routes.count(); ++i)
        if (routes[i].dest == dest && routes[i].destPort == destPort) return i;
    return -1;
}
