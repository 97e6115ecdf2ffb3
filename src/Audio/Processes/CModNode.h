#pragma once

#include "Audio/CAudioProcessBase.h"

// A junction process: passes every channel of its input port 0 unchanged,
// by reference, to every output link. Inside a composite a node definition
// is resolved without a process; this class runs only where a node
// definition is built directly.
class CModNode : public CAudioProcessBase {
public:
    // A new input layout becomes the output layout (each channel's id,
    // group and latency).
    void reconfigure() override;
    void process() override;

protected:
    // Port 0's input layout becomes the output layout, each channel's
    // latency raised by addedLatency.
    void passInputLayout(std::uint32_t addedLatency);
};
