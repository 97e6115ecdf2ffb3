#pragma once

#include <cstdint>

#include "Audio/CAudioProcessBase.h"
#include "Core/CArray.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"

class CAudioParamStorage;
class CAudioProcessDefBase;

// One band of a multiband process: its crossover filter processes per input
// port id (empty slots where a port is not wired or a filter is not used)
// and its instance of the definition's own process.
struct CAudioProcessMBBand {
    std::uint32_t index = 0;
    // Ports wired into this band, trimmed after the last set flag.
    CArray<std::uint8_t> portFlags;
    CArray<CAudioProcessBase*> preProcesses;
    CArray<CAudioProcessBase*> lpProcesses;
    CArray<CAudioProcessBase*> hpProcesses;
    // Null when it could not be built: the band then delivers nothing.
    CAudioProcessBase* modProcess = nullptr;
};

// The process of a definition with "is-multiband": splits every input port
// into frequency bands with crossover filter processes and runs one instance
// of the definition's own process per band (its element index is the band
// number); every band's output goes to the multiband process's destinations,
// whose inputs add the bands back together.
//
// Attributes of the definition: "multiband-freq-param" (crossover
// frequencies in Hz, one per element, ascending), "multiband-count-param"
// (requested band count), "multiband-lp" (low-pass filter definition,
// required), "multiband-hp" (high-pass, optional: makes a cascade crossover),
// "multiband-pre" (a stage after each band's low-pass, with "multiband-hp"
// only), "multiband-pt-ports" (input port ids, "," separated, that reach
// every band unfiltered).
//
// Bands are made and deleted on the audio thread at the start of a block,
// from the pools. A sub-process that cannot be built is logged; the wiring
// leaves out what would depend on it.
class CAudioProcessMB : public CAudioProcessBase {
public:
    CAudioProcessMB();
    // Deletes the bands and their processes without unlinking them (unlink
    // first where connections to the outside remain).
    ~CAudioProcessMB() override;

    CError* init() override;
    void reset() override;
    // Recomputes the band count and the wiring after a change of the inputs
    // or of the two watched parameters.
    void reconfigure() override;
    // beginBlock (which may reconfigure), endBlock, then the run list.
    void process() override;
    void unlink() override;

    // Installs the builder's factory for multiband definitions.
    static void installFactory();
    static CAudioProcessBase* create(const CAudioProcessDefBase& definition);

    // The band count for a requested count (rounded, halves away from zero)
    // and the crossover frequencies: at least 1, at most the request, using
    // only a leading run of non-decreasing frequencies below nyquist.
    static int computeBandCount(double requested, const double* frequencies, int frequencyCount, double nyquist);

    // ---- Inspection ----
    int bandCount() const { return mBands.count(); }
    const CAudioProcessMBBand& band(int i) const { return mBands[i]; }
    // Null-terminated.
    CAudioProcessBase* const* runList() const { return mRunList.data(); }
    const CArray<std::int32_t>& passThroughPorts() const { return mPassThroughPorts; }
    const CArray<std::uint8_t>& portFlags() const { return mPortFlags; }
    const CString& lpName() const { return mLpName; }
    const CString& hpName() const { return mHpName; }
    const CString& preName() const { return mPreName; }
    const CString& modName() const { return mModName; }

private:
    int wantedBandCount() const;
    void setBandCount(int n);
    void appendBand(bool last);
    // Takes the last band out of the graph and deletes it.
    void removeLastBand();
    void syncPorts(CAudioProcessMBBand* band, bool last);
    void wirePort(CAudioProcessMBBand* band, std::uint32_t port, bool last);
    void unwirePort(CAudioProcessMBBand* band, std::uint32_t port);
    // The high-pass of the band below for port, or null.
    CAudioProcessBase* lowerHighPass(const CAudioProcessMBBand* band, std::uint32_t port) const;
    // Null (after logging) when the builder fails.
    CAudioProcessBase* buildSub(const CAudioProcessDefBase* def, const CString& name, std::uint32_t band,
                                bool plain);
    void logSkip(const CAudioProcessMBBand* band, std::uint32_t port, const char* what) const;
    void feedMod(CAudioProcessBase* from, CAudioProcessMBBand* band, std::uint32_t port);
    static void resizeSlots(CAudioProcessMBBand* band, int n);
    static void deleteBand(CAudioProcessMBBand* band);
    bool isPassThrough(std::uint32_t port) const;
    void rebuildRunList();

    CString mLpName;
    CString mHpName;
    CString mPreName;
    CString mModName;
    const CAudioParamStorage* mFreqValues = nullptr;
    std::uint32_t mFreqMask = 0;
    const CAudioParamStorage* mCountValues = nullptr;
    std::uint32_t mCountMask = 0;
    CArray<CAudioProcessBase*> mRunList;
    CArray<std::uint8_t> mPortFlags;
    COwnedArray<CAudioProcessMBBand> mBands;
    const CAudioProcessDefBase* mPreDef = nullptr;
    const CAudioProcessDefBase* mLpDef = nullptr;
    const CAudioProcessDefBase* mHpDef = nullptr;
    CArray<std::int32_t> mPassThroughPorts;
};
