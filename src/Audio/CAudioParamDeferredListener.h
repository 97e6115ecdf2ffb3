#pragma once

#include <cstdint>

// Receiver of deferred notifications: (id, value) records that writers queue
// with CAudioParamCollector::queueNotification and that the end of the
// collector's last open write batch delivers, in queue order, with no lock of
// the write machinery held (the host bridge of exported parameters).
class CAudioParamDeferredListener {
public:
    virtual void deliverNotification(std::uint32_t id, double value) = 0;

protected:
    ~CAudioParamDeferredListener() = default;
};
