/*
 * Runs a multiband process. Each connected input port is split into bands by low-pass, optional
 * high-pass and optional pre-processing sub-processes, and each band feeds its own mod process,
 * built from the multiband definition as a plain band. init resolves the count and frequency
 * parameters and the sub-definitions. reconfigure does nothing unless inputs changed or a watched
 * mask is set. It then computes the wanted band count, re-wires ports on existing bands, adds or
 * removes bands and rebuilds the null-terminated run list. process, reset and unlink walk that
 * list. The class is reached only through the factory that installFactory registers.
 */
#include "Audio/CAudioProcessMB.h"

#include <cmath>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessDefBaseInit.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CStringArray.h"

namespace {

// A requested count far outside any sensible range is clamped before the
// conversion to an integer.
constexpr double kCountLimit = 1.0e6;

const CAudioProcessDefBase* processDefAt(CAudioProcessDefBase* owner, const char* attr) {
    const CString& path = owner->getAttrStr(CString(attr));
    if (path.isEmpty()) return nullptr;
    return dynamic_cast<CAudioProcessDefBase*>(owner->findObject(path));
}

// Group g of a storage: 0 for a single-group storage.
std::int32_t groupOf(const CAudioParamStorage* storage, std::uint32_t group) {
    return storage->getFormat().isSingleGroup ? 0 : std::int32_t(group);
}

}  // namespace

CAudioProcessMB::CAudioProcessMB() {
    setLeaf(false);
    // The run list always ends in a null entry, so every walk over it stops even before init.
    mRunList.add(nullptr);
    // The first block runs the update step, and with it the first bands.
    *paramChangedFlag() = 1;
}

CAudioProcessMB::~CAudioProcessMB() {
    mPassThroughPorts.release();
    for (int i = mBands.count() - 1; i >= 0; --i) deleteBand(mBands.at(i));
    mBands.items().clear();
    mPortFlags.release();
    mRunList.release();
}

// Until this runs, buildProcess gives a multiband definition its own createProcess result instead
// of this class.
void CAudioProcessMB::installFactory() { CAudioProcessDefBase::setMultibandFactory(&CAudioProcessMB::create); }

CAudioProcessBase* CAudioProcessMB::create(const CAudioProcessDefBase&) { return new CAudioProcessMB(); }

// ---- Set-up ----

CError* CAudioProcessMB::init() {
    // buildProcess sets the definition before calling init.
    CAudioProcessDefBase* def = definition();
    if (!def) return TRV_ERROR_CTX(path(), "@trvstr_CAudioProcessMB_init_NoDefinition No process definition.");
    if (def->multibandFreqParam().isEmpty())
        return TRV_ERROR_CTX(path(), "@trvstr_CAudioProcessMB_init_NoMBFreqParamDefined No 'multiband-freq-param' "
                                     "attribute defined.");
    if (def->multibandCountParam().isEmpty())
        return TRV_ERROR_CTX(path(), "@trvstr_CAudioProcessMB_init_NoMBCountParamDefined No "
                                     "'multiband-count-param' attribute defined.");

    // Watched names resolve against this process's path; for example, "^freqs" against "plugin.mb"
    // gives "plugin.freqs".
    watchParam(CAudioProcessDefBaseInit::resolveParamPath(def->multibandFreqParam(), path()), &mFreqValues,
               &mFreqMask, false, true);
    watchParam(CAudioProcessDefBaseInit::resolveParamPath(def->multibandCountParam(), path()), &mCountValues,
               &mCountMask, false, false);

    mRunList.clear();
    mRunList.add(nullptr);

    // The pre-processing and high-pass definitions are optional. An empty attribute, an unknown
    // path or an object that is not a process definition all give null, which leaves that stage
    // out.
    mPreDef = processDefAt(def, "multiband-pre");
    CAudioProcessDefBase* lpDef = nullptr;
    // The low-pass lookup goes through findObjectByAttr, and its error aborts init.
    TRV_CHECK_CTX(def->findObjectByAttr(&lpDef, CString("multiband-lp"), true), path());
    mLpDef = lpDef;
    mHpDef = processDefAt(def, "multiband-hp");

    // All bands share these names; buildSub passes the band index as the element that tells them
    // apart.
    mLpName = path() + ".lp";
    mHpName = path() + ".hp";
    mPreName = path() + ".pre";
    mModName = path() + ".mod";

    CStringArray pieces;
    // For example, "0,2,x,-1" keeps ports 0 and 2.
    CString::split(def->getAttrStr(CString("multiband-pt-ports")), pieces, U',', true, true);
    for (int i = 0; i < pieces.count(); ++i) {
        bool ok = false;
        const std::int32_t port = pieces[i].toInt(0, &ok);
        if (ok && port >= 0) mPassThroughPorts.add(port);
    }
    return nullptr;
}

// ---- Block cycle ----

void CAudioProcessMB::process() {
    beginBlock();
    endBlockHere();
    // The order of the walk is set by rebuildRunList.
    for (CAudioProcessBase* const* p = mRunList.data(); *p; ++p) (*p)->process();
}

void CAudioProcessMB::reset() {
    CAudioProcessBase::reset();
    for (CAudioProcessBase* const* p = mRunList.data(); *p; ++p) (*p)->reset();
}

void CAudioProcessMB::unlink() {
    // Sub-processes are unlinked before this process itself.
    for (CAudioProcessBase* const* p = mRunList.data(); *p; ++p) (*p)->unlink();
    CAudioProcessBase::unlink();
}

// ---- Band count ----

int CAudioProcessMB::computeBandCount(double requested, const double* frequencies, int frequencyCount,
                                      double nyquist) {
    // For example, a request of 4 with frequencies {200, 2000, 30000} and a Nyquist of 22050
    // yields 3 bands: 200 and 2000 are taken, and 30000 stops the loop. The result is never below
    // 1.
    double wanted = std::round(requested);
    // The negated test also catches NaN, which then clamps to -1e6 and leaves one band.
    if (!(wanted > -kCountLimit)) wanted = -kCountLimit;
    if (wanted > kCountLimit) wanted = kCountLimit;
    const int count = int(wanted);
    int bands = 1;
    double previous = 0.0;
    while (bands < count && bands - 1 < frequencyCount) {
        const double f = frequencies[bands - 1];
        // A frequency at or above Nyquist, a NaN or a falling frequency ends the split; equal
        // frequencies are allowed.
        if (!(f < nyquist) || f < previous) break;
        previous = f;
        ++bands;
    }
    return bands;
}

int CAudioProcessMB::wantedBandCount() const {
    double requested = 1.0;
    if (mCountValues && mCountValues->isFormatted()) {
        const std::int32_t g = groupOf(mCountValues, group());
        if (mCountValues->getElementCount(g) > 0 && mCountValues->getGroupValues(g))
            requested = mCountValues->getGroupValues(g)[0];
        else if (mCountValues->getDefValueCount() > 0)
            requested = mCountValues->getDefValues()[0];
    }

    const double* frequencies = nullptr;
    int frequencyCount = 0;
    if (mFreqValues && mFreqValues->isFormatted()) {
        const std::int32_t g = groupOf(mFreqValues, group());
        // An element size of 0 or less counts as 1.
        const std::int32_t size = mFreqValues->getFormat().elementSize > 0 ? mFreqValues->getFormat().elementSize : 1;
        if (mFreqValues->getElementCount(g) > 0 && mFreqValues->getGroupValues(g)) {
            frequencies = mFreqValues->getGroupValues(g);
            frequencyCount = mFreqValues->getElementCount(g);
        } else {
            frequencies = mFreqValues->getDefValues();
            // Defaults are counted in elements; for example, 6 default values of size 2 give 3
            // frequencies.
            frequencyCount = mFreqValues->getDefValueCount() / size;
        }
        // Elements wider than one value: the first value of each counts.
        if (size > 1 && frequencyCount > 0) {
            // Only the first value of each element is gathered, and at most 64 of them, so
            // frequencies beyond the 64th never count.
            double f[64];
            const int n = frequencyCount < 64 ? frequencyCount : 64;
            for (int i = 0; i < n; ++i) f[i] = frequencies[std::size_t(i) * std::size_t(size)];
            // The Nyquist limit is half the input rate; for example, 48000 gives 24000.
            return computeBandCount(requested, f, n, inputSampleRate() * 0.5);
        }
    }
    return computeBandCount(requested, frequencies, frequencyCount, inputSampleRate() * 0.5);
}

// ---- Wiring ----

void CAudioProcessMB::reconfigure() {
    if (!inputsChanged() && !mFreqMask && !mCountMask) return;
    const int n = wantedBandCount();

    // The flags get one slot per port id up to the highest connected one. For example, connected
    // ports 0 and 2 give {1, 0, 1}.
    std::uint32_t top = 0;
    bool any = false;
    for (const CAudioProcessPort* port : ports()) {
        if (port->inputLinks.isEmpty()) continue;
        if (!any || port->id > top) top = port->id;
        any = true;
    }
    mPortFlags.clear();
    if (any) {
        mPortFlags.setCount(int(top) + 1);
        for (int i = 0; i < mPortFlags.count(); ++i) mPortFlags[i] = 0;
        for (const CAudioProcessPort* port : ports())
            if (!port->inputLinks.isEmpty()) mPortFlags[int(port->id)] = 1;
    }

    // Existing bands are synced before the count changes, so new bands copy the current flags.
    // Only the highest band is passed as last.
    for (int i = mBands.count() - 1; i >= 0; --i) syncPorts(mBands.at(i), i + 1 == mBands.count());
    setBandCount(n);
    rebuildRunList();
}

void CAudioProcessMB::syncPorts(CAudioProcessMBBand* band, bool last) {
    // The slots are sized to the larger of the old and new flags so that both unwiring and wiring
    // can index them. Trailing unused slots are trimmed afterwards. For example, flags {1,1}
    // against {1} unwire port 1 and keep one slot.
    const int n = band->portFlags.count() > mPortFlags.count() ? band->portFlags.count() : mPortFlags.count();
    resizeSlots(band, n);
    for (int p = 0; p < n; ++p) {
        const bool want = p < mPortFlags.count() && mPortFlags[p];
        const bool have = band->portFlags[p] != 0;
        if (have && !want) {
            unwirePort(band, std::uint32_t(p));
            band->portFlags[p] = 0;
        } else if (want && !have) {
            band->portFlags[p] = 1;
            wirePort(band, std::uint32_t(p), last);
        }
    }
    int keep = band->portFlags.count();
    while (keep > 0 && !band->portFlags[keep - 1]) --keep;
    resizeSlots(band, keep);
}

void CAudioProcessMB::setBandCount(int n) {
    const int c = mBands.count();
    if (c == n) return;
    if (c < n) {
        // The top band is wired as last: with one band it passes ports straight through, and with
        // a high-pass it feeds from the lower high-pass. So it is removed and re-added as an inner
        // band. For example, going from 2 to 4 with a high-pass removes band 1, then appends bands
        // 1 and 2, and appends band 3 as last.
        if (c == 1 || (c >= 1 && mHpDef)) removeLastBand();
        while (mBands.count() < n) appendBand(mBands.count() + 1 == n);
        return;
    }
    // n is at least 1. For example, going from 4 to 2 with a high-pass keeps band 0 and re-adds
    // band 1 as last. Without a high-pass, bands 0 and 1 are simply kept.
    const int keep = (n < 2 || mHpDef) ? n - 1 : n;
    while (mBands.count() > keep) removeLastBand();
    if (n == 1 || mHpDef) appendBand(true);
}

void CAudioProcessMB::appendBand(bool last) {
    CAudioProcessMBBand* band = mBands.addNew();
    band->index = std::uint32_t(mBands.count() - 1);
    // The mod process is built from the multiband definition with inMultiband set, so it is not
    // wrapped again.
    band->modProcess = buildSub(definition(), mModName, band->index, true);
    band->portFlags.setCount(mPortFlags.count());
    for (int p = 0; p < mPortFlags.count(); ++p) band->portFlags[p] = mPortFlags[p];
    resizeSlots(band, mPortFlags.count());
    for (int p = 0; p < mPortFlags.count(); ++p)
        if (mPortFlags[p]) wirePort(band, std::uint32_t(p), last);
    if (band->modProcess) addOutputChild(band->modProcess);
}

void CAudioProcessMB::removeLastBand() {
    CAudioProcessMBBand* band = mBands.last();
    // Ports are unwired before the mod process is detached and the band deleted.
    for (int p = band->portFlags.count() - 1; p >= 0; --p)
        if (band->portFlags[p]) unwirePort(band, std::uint32_t(p));
    if (band->modProcess) {
        removeOutputChild(band->modProcess);
        band->modProcess->unlink();
    }
    deleteBand(band);
    mBands.items().removeLast();
}

CAudioProcessBase* CAudioProcessMB::lowerHighPass(const CAudioProcessMBBand* band, std::uint32_t port) const {
    // Band 0 has no lower band, so it gets no lower high-pass.
    if (band->index == 0 || int(band->index) > mBands.count()) return nullptr;
    const CAudioProcessMBBand& lower = mBands[int(band->index) - 1];
    return int(port) < lower.hpProcesses.count() ? lower.hpProcesses[int(port)] : nullptr;
}

void CAudioProcessMB::logSkip(const CAudioProcessMBBand* band, std::uint32_t port, const char* what) const {
    logFormat(path(), "Multiband band %u port %u left unwired: no %s process.", unsigned(band->index),
              unsigned(port), what);
}

void CAudioProcessMB::feedMod(CAudioProcessBase* from, CAudioProcessMBBand* band, std::uint32_t port) {
    if (band->modProcess) from->addOutputLink(band->modProcess, port, 0);
}

void CAudioProcessMB::wirePort(CAudioProcessMBBand* band, std::uint32_t port, bool last) {
    const int p = int(port);
    const std::uint32_t b = band->index;
    // A pass-through port, or a single band, routes the input port straight to the same port of
    // the mod process.
    if (isPassThrough(port) || (last && b == 0)) {
        if (band->modProcess) routePort(port, band->modProcess, port);
        else logSkip(band, port, "mod");
        return;
    }
    // With a high-pass, the top band takes no filter of its own and is fed by the lower band's
    // high-pass. With 3 bands this gives input→lp0→mod0, input→hp0→lp1→mod1 and hp0→hp1→mod2.
    if (mHpDef && last) {
        CAudioProcessBase* lower = lowerHighPass(band, port);
        if (!lower) logSkip(band, port, "high-pass");
        else if (!band->modProcess) logSkip(band, port, "mod");
        else feedMod(lower, band, port);
        return;
    }

    CAudioProcessBase* lp = buildSub(mLpDef, mLpName, b, false);
    band->lpProcesses[p] = lp;
    // A missing low-pass is logged, but the high-pass is still built so that higher bands keep
    // their chain.
    if (!lp) {
        logSkip(band, port, "low-pass");
    }
    if (!mHpDef) {
        // Without a high-pass, every band filters the input port on its own.
        if (!lp) return;
        routePort(port, lp, 0);
        feedMod(lp, band, port);
        return;
    }

    CAudioProcessBase* hp = buildSub(mHpDef, mHpName, b, false);
    band->hpProcesses[p] = hp;
    if (!hp) logSkip(band, port, "high-pass");
    if (b > 0) {
        CAudioProcessBase* lower = lowerHighPass(band, port);
        if (!lower) {
            logSkip(band, port, "lower high-pass");
        } else {
            if (lp) lower->addOutputLink(lp, 0, 0);
            if (hp) lower->addOutputLink(hp, 0, 0);
        }
    } else {
        if (lp) routePort(port, lp, 0);
        if (hp) routePort(port, hp, 0);
    }
    if (!lp) return;

    // With a pre-processing stage, the low-pass feeds the pre process and the pre process feeds
    // the mod process. A missing pre process leaves the mod process unfed on this port.
    if (mPreDef) {
        CAudioProcessBase* pre = buildSub(mPreDef, mPreName, b, false);
        band->preProcesses[p] = pre;
        if (!pre) {
            logSkip(band, port, "pre-processing");
            return;
        }
        lp->addOutputLink(pre, 0, 0);
        feedMod(pre, band, port);
        return;
    }
    feedMod(lp, band, port);
}

void CAudioProcessMB::unwirePort(CAudioProcessMBBand* band, std::uint32_t port) {
    const int p = int(port);
    CAudioProcessBase* mod = band->modProcess;
    CAudioProcessBase* lp = p < band->lpProcesses.count() ? band->lpProcesses[p] : nullptr;
    CAudioProcessBase* hp = p < band->hpProcesses.count() ? band->hpProcesses[p] : nullptr;
    CAudioProcessBase* pre = p < band->preProcesses.count() ? band->preProcesses[p] : nullptr;

    if (mod) unroutePort(port, mod, port);
    // Links from the lower band's high-pass into this band's processes are removed too.
    if (CAudioProcessBase* lower = mHpDef ? lowerHighPass(band, port) : nullptr) {
        if (mod) lower->removeOutputLink(mod, port, 0);
        if (lp) lower->removeOutputLink(lp, 0, 0);
        if (hp) lower->removeOutputLink(hp, 0, 0);
    }
    CAudioProcessBase* filters[3] = {lp, hp, pre};
    for (CAudioProcessBase* filter : filters) {
        if (!filter) continue;
        unroutePort(port, filter, 0);
        filter->unlink();
    }
    // Deletion waits until all three processes are unrouted and unlinked.
    for (CAudioProcessBase* filter : filters) delete filter;
    if (p < band->lpProcesses.count()) band->lpProcesses[p] = nullptr;
    if (p < band->hpProcesses.count()) band->hpProcesses[p] = nullptr;
    if (p < band->preProcesses.count()) band->preProcesses[p] = nullptr;
}

void CAudioProcessMB::resizeSlots(CAudioProcessMBBand* band, int n) {
    CArray<CAudioProcessBase*>* lists[3] = {&band->preProcesses, &band->lpProcesses, &band->hpProcesses};
    for (CArray<CAudioProcessBase*>* list : lists) {
        // Shrinking deletes the processes in the cut-off slots, and growing fills the new slots
        // with null.
        for (int i = list->count() - 1; i >= n; --i) delete (*list)[i];
        const int old = list->count();
        list->setCount(n);
        for (int i = old; i < n; ++i) (*list)[i] = nullptr;
    }
    const int old = band->portFlags.count();
    band->portFlags.setCount(n);
    for (int i = old; i < n; ++i) band->portFlags[i] = 0;
}

void CAudioProcessMB::deleteBand(CAudioProcessMBBand* band) {
    delete band->modProcess;
    band->modProcess = nullptr;
    CArray<CAudioProcessBase*>* lists[3] = {&band->hpProcesses, &band->lpProcesses, &band->preProcesses};
    for (CArray<CAudioProcessBase*>* list : lists) {
        for (int i = list->count() - 1; i >= 0; --i) delete (*list)[i];
        list->release();
    }
    band->portFlags.release();
    ownedDestroy(band);
}

bool CAudioProcessMB::isPassThrough(std::uint32_t port) const {
    return mPassThroughPorts.indexOf(std::int32_t(port)) >= 0;
}

void CAudioProcessMB::rebuildRunList() {
    mRunList.clear();
    for (const CAudioProcessMBBand* band : mBands) {
        // Within a band the order is low-pass, pre, high-pass, then mod, and bands run in
        // ascending order. A lower band's high-pass therefore runs before the next band's low-pass
        // that it feeds.
        const CArray<CAudioProcessBase*>* lists[3] = {&band->lpProcesses, &band->preProcesses, &band->hpProcesses};
        for (const CArray<CAudioProcessBase*>* list : lists)
            for (CAudioProcessBase* process : *list)
                if (process) mRunList.add(process);
        if (band->modProcess) mRunList.add(band->modProcess);
    }
    mRunList.add(nullptr);
}

CAudioProcessBase* CAudioProcessMB::buildSub(const CAudioProcessDefBase* def, const CString& name, std::uint32_t band,
                                             bool plain) {
    if (!def) return nullptr;
    CAudioProcessBase* made = nullptr;
    // Mod processes are built with plain set, as bands. Filter processes are built as top-level
    // processes under their own names.
    CError* error = CAudioProcessDefBase::buildProcess(*def, &made, &name, context(), group(), band, pool(), false,
                                                       plain);
    if (!error) return made;
    CError::log(error);
    CError::destroy(error);
    // A process left half built is never connected.
    delete made;
    return nullptr;
}
