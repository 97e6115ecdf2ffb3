#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/CAudioProcessBase.h"

// Leaf processes for tests of the process graph, built directly (no process
// definitions): a source that makes blocks, a pass-through that hands its
// input blocks on by reference, a sink that records what reaches it, and a
// delegating process.

struct TestChannelSpec {
    std::int32_t id;  // packed channel id
    std::uint32_t group;
    std::uint32_t latency;
};

class TestProcess : public CAudioProcessBase {
public:
    using CAudioProcessBase::assignOutputLayout;
    using CAudioProcessBase::rebuildInputs;
    using CAudioProcessBase::rebuildLinkComps;
    using CAudioProcessBase::setLeaf;

    explicit TestProcess(CAudioBlockPoolSet* set) { setPools(set, set->getPool(0)); }

    // Sets the output layout and assigns it to the output links.
    void setOutputs(std::initializer_list<TestChannelSpec> chanDescs, double sampleRate = 44100.0) {
        OutputLayout& layout = editOutputLayout();
        layout.sampleRate = sampleRate;
        layout.count = 0;
        for (const TestChannelSpec& s : chanDescs) {
            CAudioChannelDesc& d = layout.chanDescs[layout.count++];
            std::memset(static_cast<void*>(&d), 0, sizeof d);
            d.id = s.id;
            d.group = s.group;
            d.latency = s.latency;
        }
        assignOutputLayout();
    }

    // With follow set, a change of the inputs makes the output layout the
    // port-0 channels, their latency raised by addedLatency.
    void reconfigure() override {
        ++reconfigureCount;
        if (!follow || !inputsChanged()) return;
        const CAudioProcessPort* port = mainPort();
        OutputLayout& layout = editOutputLayout();
        layout.sampleRate = inputSampleRate();
        layout.count = port->channelCount;
        for (std::uint32_t j = 0; j < port->channelCount; ++j) {
            layout.chanDescs[j] = port->records[j];
            layout.chanDescs[j].latency += addedLatency;
        }
        assignOutputLayout();
    }

    bool follow = false;
    std::uint32_t addedLatency = 0;
    int reconfigureCount = 0;
};

// Makes one block per output channel: sample n of the stream (counted over
// all blocks) of output k is signal[k](n). Keeps a reference to each block
// it made in the last block when `keep` is set.
class TestSource : public TestProcess {
public:
    explicit TestSource(CAudioBlockPoolSet* set) : TestProcess(set) { setBlockLength(512); }

    void process() override {
        beginBlock();
        for (double* block : kept) CAudioBlockPool::release(block);
        kept.clear();
        const std::uint32_t len = blockLength();
        for (std::uint32_t k = 0; k < outputLayout().count; ++k) {
            double* block = pool()->alloc(std::int32_t(len * sizeof(double)));
            for (std::uint32_t s = 0; s < len; ++s)
                block[s] = k < signal.size() ? signal[k](position + std::int64_t(s)) : 0.0;
            if (keep) {
                CAudioBlockPool::addRef(block);
                kept.push_back(block);
            }
            handOutBlock(k, block);
        }
        position += len;
        endBlock();
    }

    ~TestSource() override {
        for (double* block : kept) CAudioBlockPool::release(block);
    }

    std::vector<std::function<double(std::int64_t)>> signal;
    std::int64_t position = 0;
    bool keep = false;
    std::vector<double*> kept;
};

// Hands the blocks of its port-0 channels on to its outputs, by reference.
class TestPass : public TestProcess {
public:
    explicit TestPass(CAudioBlockPoolSet* set) : TestProcess(set) { follow = true; }

    void process() override {
        beginBlock();
        const CAudioProcessPort* port = mainPort();
        for (std::uint32_t j = 0; j < port->channelCount; ++j) {
            double* block = port->channels[j]->block;
            CAudioBlockPool::addRef(block);
            handOutBlock(j, block);
        }
        endBlock();
    }
};

// Records, before its block end, the blocks of the channels of its ports.
class TestSink : public TestProcess {
public:
    struct Seen {
        std::int32_t channel;
        const double* block;
        std::uint32_t refCount;
        std::vector<double> samples;  // appended over the blocks
    };

    explicit TestSink(CAudioBlockPoolSet* set) : TestProcess(set) {}

    void process() override {
        beginBlock();
        if (record) {
            const CAudioProcessPort* port = mainPort();
            seen.resize(port->channelCount);
            for (std::uint32_t j = 0; j < port->channelCount; ++j) {
                Seen& s = seen[j];
                const double* block = port->channels[j]->block;
                s.channel = port->records[j].id;
                s.block = block;
                s.refCount = block ? CAudioBlockPool::refCount(block) : 0;
                if (block) s.samples.insert(s.samples.end(), block, block + blockLength());
            }
        }
        endBlock();
    }

    bool record = true;
    std::vector<Seen> seen;
};

// A process that delegates its output (to its output children, or routed
// straight from its input port 0 while it has none).
class TestDelegate : public TestProcess {
public:
    explicit TestDelegate(CAudioBlockPoolSet* set) : TestProcess(set) { setLeaf(false); }

    void process() override {
        beginBlock();
        endBlock();
    }
};

// n + 1: a ramp that never repeats a value.
inline double ramp(std::int64_t n) { return 1.0 + double(n); }

// Blocks on the free list of a pool list.
inline int freeBlockCount(const CAudioBlockPool* pool, std::int32_t list) {
    int n = 0;
    for (const void* data = pool->freeListHead(list); data;) {
        const void* next;
        std::memcpy(&next, data, sizeof next);
        data = next;
        ++n;
    }
    return n;
}
