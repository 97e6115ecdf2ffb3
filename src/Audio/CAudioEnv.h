#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/CAudioProcessPreparer.h"
#include "Audio/CAudioProcessRemapTable.h"
#include "Audio/CAudioSpinLock.h"
#include "Core/CObject.h"

// The audio environment of a plug-in instance ("audio:audio-env"). For the
// parameter machinery it holds the processing-active flag, which the plug-in
// instance sets when processing starts and clears when it stops, under the
// hand-off lock. While the flag is set the parameter collector appends every
// change for the audio thread; while it is clear changes of one parameter
// and group fold together. (The collector's change list itself passes to the
// audio thread by atomic exchange, without this lock.)
//
// The hand-off lock is a leaf: whoever holds it does a few flag or pointer
// operations and calls nothing else.
class CAudioEnv : public CObject {
    TRV_OBJECT_CLASS(CAudioEnv, CObject)

public:
    CAudioEnv() = default;
    ~CAudioEnv() override = default;

    // Sets or clears the processing-active flag under the hand-off lock.
    void setProcessingActive(bool active);
    // The flag as last set (read without the lock).
    bool isProcessingActive() const { return processingActive.load(std::memory_order_acquire); }

    // Guards processingActive (and whatever else the instance exchanges
    // with its audio thread in a few instructions).
    CAudioSpinLock handoffLock;
    // Written under handoffLock; the collector reads it without the lock.
    std::atomic<bool> processingActive{false};

    // ---- Audio graph and instance timing ----
    // Samples per second of the instance; written under handoffLock.
    double sampleRate = 44100.0;
    // Latency of the graph in samples: the output process's greatest input
    // latency. Written and read on the audio thread; other threads read it
    // with an atomic load (the write is an atomic store).
    std::uint32_t latency = 0;
    // Seconds of audio processed, at the start of the current sub-block.
    // Audio thread only; never reset.
    double streamTime = 0.0;
    // Stream time at the end of the first sub-block of the current host
    // block; written by the audio thread, read by others with an atomic
    // load.
    std::atomic<double> blockEndTime{0.0};
    // Visualisation frames per second in the current host block, and the
    // rate an editor last asked for (taken over at the next host block);
    // both under handoffLock.
    double vizFrameRate = 30.0;
    double requestedVizFrameRate = 30.0;
    // Set under handoffLock by whoever leaves something for the audio
    // thread's next host block to take under the lock (a requested
    // visualisation rate, listen changes); cleared under the lock when the
    // block takes them. A host block that finds it clear takes no lock.
    std::atomic<bool> handoffPending{true};
    // Set when processing starts, cleared after the first sub-block of the
    // first host block: parameter values taken until then (given before
    // processing started, or with the first block at its first sample) are
    // in force from the first sample, with no glide or crossfade from the
    // values before. Written and read by the thread that processes and by
    // the start of processing, which never runs beside a block.
    bool settleChanges = false;

    // Sets the sample rate under handoffLock. A rate equal to the current
    // one takes no lock and changes nothing. True when it changed.
    bool setSampleRate(double rate);
    // An editor's request for visualisation data at fps, under handoffLock.
    void requestVizFrameRate(double fps);
    // At the first sub-block of a host block, with handoffLock held by the
    // caller: the block end time and the visualisation rate of this block.
    void beginHostBlockLocked(std::uint32_t firstSubBlockLength);
    // The block end time of a host block whose first sub-block has that
    // length (audio thread; no lock).
    void publishBlockEndTime(std::uint32_t firstSubBlockLength) {
        blockEndTime.store(streamTime + double(firstSubBlockLength) / sampleRate, std::memory_order_release);
    }
    // After each sub-block (audio thread): stream time += length / rate.
    void advanceStreamTime(std::uint32_t subBlockLength) { streamTime += double(subBlockLength) / sampleRate; }
    // The block end time (an atomic load).
    double readBlockEndTime() const { return blockEndTime.load(std::memory_order_acquire); }

    // Parameter remappings registered by the instance's processes.
    CAudioProcessRemapTable processRemaps;
    // Composite children built ahead of the block that connects them.
    CAudioProcessPreparer preparer;
};
