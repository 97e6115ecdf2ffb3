#pragma once

// Rigs for terminal processes built directly (no definitions): a source
// feeding port 0 (and optionally one feeding port 1), the process under test
// and a sink that records what leaves it; parameter storages that tests fill
// and mark changed as the collector's watches would.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../AudioProcessTestSupport.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Core/CLog.h"

namespace modtest {

// Writes one value as element 0 of a group (formatting the storage first).
inline void setValue(CAudioParamStorage& storage, std::int32_t group, double value, bool singleGroup = false) {
    CAudioParamFormat format;
    format.isSingleGroup = singleGroup;
    if (!storage.isFormatted()) storage.setFormat(format);
    CAudioParamValueBlock block;
    block.group = group;
    block.first = 0;
    block.count = 1;
    block.format = storage.getFormat();
    block.values = &value;
    storage.applyValues(block);
}

// Source -> process (port 0), optional second source -> process (port 1),
// process -> sink.
template <class P>
class Rig {
public:
    explicit Rig(double rate = 44100.0, std::uint32_t blockLength = 512) : mRate(rate) {
        source = std::make_unique<TestSource>(&pools);
        source->setBlockLength(blockLength);
        process = new P();
        process->setPools(&pools, pools.getPool(0));
        process->setPath(CString("plugin.test.mod"));
        sink = std::make_unique<TestSink>(&pools);
        source->addOutputLink(process, 0, 0);
        process->addOutputLink(sink.get(), 0, 0);
    }
    ~Rig() {
        source->unlink();
        if (second) second->unlink();
        process->unlink();
        delete process;
        for (auto& s : storages) s.reset();
    }

    // A parameter entry of the process whose storage the rig keeps.
    CAudioParamStorage& param(std::int32_t index, bool smooth = false, bool useAllGroups = false) {
        storages.push_back(std::make_unique<CAudioParamStorage>());
        CAudioProcessTerminalBase::ParamEntry* entry = process->addParam(index, smooth, useAllGroups);
        entry->storage = storages.back().get();
        byIndex[index] = storages.back().get();
        return *storages.back();
    }
    // Entries are complete: bind them.
    void init() { EXPECT_EQ(process->init(), nullptr); }

    // Port 0's channels: {packed id, group, latency}.
    void channels(std::initializer_list<TestChannelSpec> chanDescs) { source->setOutputs(chanDescs, mRate); }
    // A second source feeding port 1.
    void secondChannels(std::initializer_list<TestChannelSpec> chanDescs) {
        if (!second) {
            second = std::make_unique<TestSource>(&pools);
            second->addOutputLink(process, 1, 0);
        }
        second->setOutputs(chanDescs, mRate);
    }

    // The value of a parameter changes in a group (-1: every group), as the
    // collector reports it.
    void change(std::int32_t index, std::int32_t group, double value) {
        CAudioParamStorage& s = *storageOf(index);
        if (group < 0) {
            for (std::int32_t g = 0; g < (s.getGroupCount() > 0 ? s.getGroupCount() : 1); ++g) setValue(s, g, value);
        } else {
            setValue(s, group, value);
        }
        CAudioProcessTerminalBase::ParamEntry* entry = process->findParam(index);
        entry->changeMask |= group < 0 ? 0xFFFFFFFFu : 1u << (group % 32);
        *process->paramChangedFlag() = 1;
    }
    CAudioParamStorage* storageOf(std::int32_t index) { return byIndex.at(index); }

    void runBlock() {
        if (second) second->process();
        source->process();
        process->process();
        sink->process();
    }
    void run(int blocks) {
        for (int i = 0; i < blocks; ++i) runBlock();
    }
    // What the sink has seen on output j, all blocks so far.
    const std::vector<double>& out(std::size_t j) { return sink->seen.at(j).samples; }
    void clearOutput() {
        for (auto& s : sink->seen) s.samples.clear();
    }

    CAudioBlockPoolSet pools;
    std::unique_ptr<TestSource> source;
    std::unique_ptr<TestSource> second;
    P* process;
    std::unique_ptr<TestSink> sink;
    std::vector<std::unique_ptr<CAudioParamStorage>> storages;
    std::map<std::int32_t, CAudioParamStorage*> byIndex;

private:
    double mRate;
};

// Blocks of a pool that are not on a free list. A free list that loops (a
// block released twice) counts past the blocks made, so the result drops
// below 0.
inline std::int64_t liveBlocks(const CAudioBlockPool* pool) {
    const std::int64_t made = pool->madeCount();
    std::int64_t free = 0;
    for (std::int32_t list = 0; list < CAudioBlockPool::kListCount; ++list) {
        for (const void* data = pool->freeListHead(list); data && free <= made;) {
            const void* next;
            std::memcpy(&next, data, sizeof next);
            data = next;
            ++free;
        }
    }
    return made - free;
}

// One step of a release check: a parameter change (index -1: none), whether
// the sources keep a reference to their blocks, and the blocks run after it.
struct ReleaseStep {
    std::int32_t index;
    std::int32_t group;
    double value;
    bool keep;
    int blocks;
};

// Runs the steps without recording: after every block, each block of the
// pool is back on its free list but those the sources keep (one per channel
// of a keeping source), so no block was lost or released twice.
template <class P>
void expectBlocksReleasedOnce(Rig<P>& rig, std::initializer_list<ReleaseStep> steps) {
    rig.sink->record = false;
    const CAudioBlockPool* pool = rig.pools.getPool(0);
    int stepNo = 0;
    for (const ReleaseStep& step : steps) {
        if (step.index >= 0) rig.change(step.index, step.group, step.value);
        rig.source->keep = step.keep;
        if (rig.second) rig.second->keep = step.keep;
        std::int64_t kept = 0;
        if (step.keep) {
            kept += rig.source->outputLayout().count;
            if (rig.second) kept += rig.second->outputLayout().count;
        }
        for (int b = 0; b < step.blocks; ++b) {
            rig.runBlock();
            ASSERT_EQ(liveBlocks(pool), kept) << "step " << stepNo << ", block " << b;
        }
        ++stepNo;
    }
}

// Collects log lines while alive.
class LogCollector : public CConsole {
public:
    LogCollector() : mPrevious(setLogConsole(this)) {}
    ~LogCollector() override { setLogConsole(mPrevious); }
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;

private:
    CConsole* mPrevious;
};

}  // namespace modtest
