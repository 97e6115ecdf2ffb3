/*
 * Builds and paints a two-column lamp meter. init parses the thresholds, creates one label per
 * row, names the colour slots and gives each row its lamp and halo slot. updateCompactSize derives
 * the pixel grid from the "Back" image and lays the labels along it. prepare turns the current
 * levels into a list of image layers, one set per lamp, after measuring from the images how finely
 * each row's intensity must change to show; paint replays that list into each sector. Level
 * updates arrive through onChannelLevelsChanged, which marks only the lamps whose intensity moved;
 * init must run first, since every other step reads the thresholds and slot arrays.
 */
#include "UI/Controls/CLevelMeterSimple.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CStringArray.h"
#include "Other/CImage.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "Other/GraphicsRound.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CSector.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"
#include "UI/Controls/CImageSetRange.h"

TRV_CLASS_INFO_BEGIN(CLevelMeterSimple)
    TRV_BIND_ATTR("accept-single-band", attrAcceptSingleBand);
    TRV_BIND_EVENT_ARGS("freeze", onFreeze);
    TRV_BIND_EVENT("group-change", onGroupChange);
TRV_CLASS_INFO_END

namespace {

// Equal within a relative tolerance of about two machine epsilons of the magnitudes, so
// recomputing the same colour bytes is not seen as a change; 0 and 0 compare equal.
bool sameValue(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

// Clamps a ratio into [0, 1]; a NaN is neither below 0 nor above 1 and passes through as it is.
double meterClampUnit(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// "T" and the value with four decimals.
CString borderText(double value) {
    // Rounds to whole ten-thousandths first, e.g. 20.00004 becomes 200000 units before it is
    // written with four decimals.
    const auto fixed = std::int64_t(roundHalfAway(value * 10000.0));
    return CString("T") + CString::fromFixedPoint(fixed, 4);
}

}  // namespace

CLevelMeterSimple::CLevelMeterSimple() = default;
CLevelMeterSimple::~CLevelMeterSimple() = default;

CError* CLevelMeterSimple::init() {
    TRV_CHECK_CTX(CLevelMeterBase::init(), getFullName());
    mGainReduction = getAttrBool("is-gain-reduction");
    // -300 dB stands for silence, so in level mode no lamp lights before the first update unless a
    // threshold lies below it.
    mLevel[0] = mLevel[1] = mPeak[0] = mPeak[1] = -300.0;

    CStringArray pieces;
    CString::split(getAttrStr("thresholds"), pieces, U';', false, true);
    mThresholds.clear();
    // An empty text has no thresholds (split gives one empty piece).
    if (!getAttrStr("thresholds").isEmpty()) {
        for (const CString* piece : pieces) {
            bool ok = false;
            double value = parseDouble(*piece, &ok);
            // An unparsable piece counts as 0 dB rather than being dropped, so the row count
            // always equals the number of pieces.
            if (!ok) value = 0.0;
            // Gain-reduction thresholds are stored negated, e.g. pieces 3 and 6 are kept as -3 and
            // -6, to be compared with the negated level in intensity.
            mThresholds.add(mGainReduction ? -value : value);
        }
    }
    const std::int32_t n = mThresholds.count();
    const CString labelTag = getAttrStr("label-tag");
    for (std::int32_t k = 0; k < n; ++k) {
        CString title;
        // Level mode labels each row with the threshold above it: thresholds 0;-6;-18 give "OL",
        // "0" and "-6". Gain-reduction mode labels a row with its own threshold as written, e.g. 3
        // for the stored -3.
        if (mGainReduction) title = CString::fromInt(std::int32_t(roundHalfAway(-mThresholds[k])));
        else if (k == 0) title = CString("OL");
        else title = CString::fromInt(std::int32_t(roundHalfAway(mThresholds[k - 1])));
        CAttrMap attrs;
        attrs.getOrCreate("title")->value.setText(title);
        CView* label = nullptr;
        CError* error = createChild(&label, labelTag, CString("label"), true, &attrs, nullptr);
        // A label that was created is kept even when an error follows, so the labels made so far
        // stay in mLabels.
        if (label) mLabels.add(label);
        if (error) return TRV_FRAME_CTX(error, getFullName());
    }
    // The steps stay zero until updateCompactSize measures the Back image. The halo cache is
    // zeroed so the first updateHaloColor always rebuilds, since its red is never below 0.5.
    mColumnStep = mRowStep = 0.0;
    for (auto& source : mHaloSource) source[0] = source[1] = source[2] = 0.0;

    if (CViewColorTable* table = getColorTable()) {
        // Slot 0 is the back, slot 1 the extreme row's lamp, 3 and 5 the other lamps; slotColor
        // derives halo slots 2, 4 and 6 from 1, 3 and 5 instead of reading the table.
        static const char* const kNames[7] = {"/Action", nullptr, nullptr, "Zone1", "Zone2", "Zone2", "Zone3"};
        for (std::int32_t slot = 0; slot < 7; ++slot) {
            const char* name = slot == 1 ? "PeakRed" : kNames[slot];
            const CStringArray& names = table->getColorNames();
            if (!name) {
                // An unnamed slot gets an empty placeholder only when the table is too short to
                // reach it, so a name already there is left alone.
                if (names.count() <= slot) table->setColorNameAt(slot, CString::emptyString);
                continue;
            }
            // Names are written only when missing or different, which leaves a table that is
            // already set up unchanged.
            if (names.count() <= slot || !names[slot].equals(name)) table->setColorNameAt(slot, CString(name));
        }
    }
    mLampSlots.setCount(n);
    mHaloSlots.setCount(n);
    for (std::int32_t k = 0; k < n; ++k) {
        // The extreme row (top in level mode, bottom in gain-reduction mode) takes slot 1, its
        // neighbour slot 5, every other row slot 3, and each halo is the next slot. Three level
        // rows give lamps 1, 5, 3 and halos 2, 6, 4.
        const std::int32_t end = mGainReduction ? n - 1 : 0;
        const std::int32_t next = mGainReduction ? n - 2 : 1;
        if (k == end) mLampSlots[k] = 1;
        else if (k == next) mLampSlots[k] = 5;
        else mLampSlots[k] = 3;
        mHaloSlots[k] = mLampSlots[k] + 1;
    }
    return nullptr;
}

CError* CLevelMeterSimple::initChilds() {
    TRV_CHECK_CTX(CLevelMeterBase::initChilds(), getFullName());
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    return nullptr;
}

CError* CLevelMeterSimple::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    TRV_CHECK_CTX(CView::handleViewAreaUpdate(total, clip), getFullName());
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    return nullptr;
}

CError* CLevelMeterSimple::updateCompactSize() {
    const CImageSetRange back = CImageSetRange::find(*this, CString("Back"));
    double w = 0.0, h = 0.0;
    // Without a Back image the lamp is 0 by 0: the columns are only the label width apart and the
    // rows collapse to zero.
    if (!back.isEmpty()) getImageSize(back.first, false, w, h, true);
    const double s = getDisplayScale();
    // label-width is in layout units; times the display scale it is in pixels like w and h, and
    // the compact sizes divide by the scale again.
    const double labelWidth = getAttrDouble("label-width") * s;
    mColumnStep = w + labelWidth;
    // Row pitch in pixels, e.g. lamp-distance-y 1.5 with a 10-pixel Back gives 15.
    mRowStep = getAttrDouble("lamp-distance-y") * h;
    double areaWidth = 0.0, spreadLeft = 0.0, spreadRight = 0.0;
    // Without an area the origin keeps its last value and the labels get a width of zero.
    if (const CViewArea* area = getArea()) {
        const CViewRect& rect = area->totalRect();
        spreadLeft = area->getSpreadLeft();
        spreadRight = area->getSpreadRight();
        areaWidth = rect.width;
        mOriginX = rect.x + spreadLeft;
        // Centres the Back image vertically in its row: a 10-pixel lamp in a 15-pixel row starts
        // 2.5 pixels down.
        mOriginY = rect.y + area->getSpreadTop() + (mRowStep - h) * 0.5;
    }
    const std::int32_t n = mThresholds.count();
    // Two lamp columns with the labels between them; e.g. w 12, labels 30 pixels wide and scale
    // 1.5 give 36 layout units.
    TRV_CHECK_CTX(setAttrDouble(CString("compact-width"), (2.0 * w + labelWidth) / s, true), getFullName());
    TRV_CHECK_CTX(setAttrDouble(CString("compact-height"), mRowStep * n / s, true), getFullName());
    for (std::int32_t k = 0; k < mLabels.count(); ++k) {
        CView* label = mLabels[k];
        // Each label is moved down to its row's top in layout units, spans one row and the area's
        // width inside its spreads. Failures are logged, not returned, so one bad label does not
        // stop the rest.
        CError::logAndDestroy(label->setAttribute(CString("outer-border"), borderText(k * mRowStep / s), true));
        CError::logAndDestroy(label->setAttrDouble(CString("height"), mRowStep / s, true));
        CError::logAndDestroy(
            label->setAttrDouble(CString("width"), (areaWidth - spreadLeft - spreadRight) / s, true));
    }
    return nullptr;
}

double CLevelMeterSimple::shownFloorDb() const {
    double lowest = std::numeric_limits<double>::infinity();
    for (const double t : mThresholds) lowest = std::min(lowest, t);
    // In gain-reduction, raw, inverted or per-channel-text modes, or when there are no thresholds
    // (lowest stays infinite), the base class decides the floor.
    if (mGainReduction || isRawData() || isInverted() || exportsChannelTexts() || !std::isfinite(lowest))
        return CLevelMeterBase::shownFloorDb();
    return lowest;
}

bool CLevelMeterSimple::shownLampThresholds(CArray<double>& lamps) const {
    // Fails only when the floor is not finite. Row 0 reports zero steps because it is never
    // measured: it is on or off in level mode and always lit in gain-reduction mode.
    if (!std::isfinite(shownFloorDb())) return false;
    lamps.clear();
    for (std::int32_t k = 0; k < mThresholds.count(); ++k) {
        lamps.add(mThresholds[k]);
        lamps.add(k == 0 ? 0.0 : lampStep(k, false));
        lamps.add(k == 0 ? 0.0 : lampStep(k, true));
    }
    return true;
}

double CLevelMeterSimple::intensity(std::int32_t c, std::int32_t k) const {
    const CArray<double>& t = mThresholds;
    if (!mGainReduction) {
        // The top row is on or off from the peak alone and is never partly lit.
        if (k == 0) return mPeak[c] > t[0] ? 1.0 : 0.0;
        // Row k fades in as the level rises from its own threshold to the one above. With
        // thresholds 0, -6, -18 and a level of -12, row 2 gets (-12+18)/12 = 0.5 and row 1 clamps
        // to 0.
        if (mLevel[c] > t[k - 1]) return 1.0;
        // Equal neighbouring thresholds would divide by zero, so the row is dark unless the level
        // is above both.
        if (t[k - 1] == t[k]) return 0.0;
        return meterClampUnit((mLevel[c] - t[k]) / (t[k - 1] - t[k]));
    }
    if (k == 0) return 1.0;
    double g = 0.0;
    if (const CLevelMeterListener* listener = firstListener())
        if (c < listener->getChannelCount() && listener->isChannelActive(c)) g = -mLevel[c];
    // With stored thresholds 1, 3, 6 and a reduction of 5, row 1 is full and row 2 is (5-3)/(6-3),
    // about 0.67. The rows fill downward as the reduction grows.
    if (g >= t[k]) return 1.0;
    if (t[k] == t[k - 1]) return 0.0;
    return meterClampUnit((g - t[k - 1]) / (t[k] - t[k - 1]));
}

void CLevelMeterSimple::updateHaloColor(std::int32_t q) {
    CViewColorTable* table = getColorTable();
    const CColor* color = table ? table->getColor(q) : nullptr;
    // The fallback used when the slot has no tabled colour.
    double r = 1.0, g = 247.5 / 255.0, b = 0.5;
    if (color && color->table) {
        // From the colour at table entry 255, red and green are lifted halfway toward full and
        // blue is halved. Pure red (255, 0, 0) becomes (1, 120/255, 0), i.e. bytes 255, 120, 0.
        const std::uint8_t* full = color->entry(255);
        r = std::min(full[0] / 510.0 + 0.5, 1.0);
        g = std::min(full[1] / 510.0 + 120.0 / 255.0, 1.0);
        b = std::min(full[2] / 510.0, 1.0);
    }
    // Source slots 1, 3 and 5 map to cache and colour index 0, 1 and 2.
    double* source = mHaloSource[(q - 1) / 2];
    // The rebuild is skipped while the derived colour is unchanged, so calling this on every
    // prepare costs little once the table is stable.
    if (sameValue(r, source[0]) && sameValue(g, source[1]) && sameValue(b, source[2])) return;
    source[0] = r;
    source[1] = g;
    source[2] = b;
    mHalo[(q - 1) / 2].setLinear(std::int32_t(roundHalfAway(255.0 * r)), std::int32_t(roundHalfAway(255.0 * g)),
                                 std::int32_t(roundHalfAway(255.0 * b)));
}

const CColor* CLevelMeterSimple::slotColor(std::int32_t slot) {
    if (slot == 2 || slot == 4 || slot == 6) {
        updateHaloColor(slot - 1);
        // Halo slot 2, 4 or 6 refreshes its colour from slot 1, 3 or 5 and returns the derived
        // colour at index 0, 1 or 2.
        return &mHalo[(slot - 2) / 2];
    }
    CViewColorTable* table = getColorTable();
    return table ? table->getColor(slot) : nullptr;
}

void CLevelMeterSimple::addLayer(std::int32_t x, std::int32_t y, std::int32_t first, std::int32_t last,
                                 const CColor* color, double opacity) {
    const CImageSet* set = getImageSet();
    // Only the range's first image is drawn; last serves only to reject an empty range. Anything
    // missing leaves the layer out without an error.
    if (!set || last < first || first < 0 || first >= set->images.count()) return;
    const CImage* image = set->images.at(first);
    if (!image || image->layers.count() < 1) return;
    CImageDrawInfo* info = nullptr;
    prepareImageLayer(info, image->layers.at(0), color, false, 0, opacity);
    // When preparation yields nothing, the layer is skipped for this frame.
    if (!info) return;
    DrawEntry* entry = mDrawList.add();
    entry->x = x;
    entry->y = y;
    entry->info = info;
}

bool CLevelMeterSimple::prepare() {
    // The list is rebuilt from scratch each time, from the current levels.
    mDrawList.clear();
    const CImageSetRange back = CImageSetRange::find(*this, CString("Back"));
    const CImageSetRange halo = CImageSetRange::find(*this, CString("Halo"));
    const CImageSetRange lamp = CImageSetRange::find(*this, CString("Lamp"));
    const std::int32_t n = mThresholds.count();
    // With no thresholds there is nothing to draw, but preparation still succeeds.
    if (n == 0) return true;
    const CColor* backColor = slotColor(0);
    // Steps are measured before drawing, from the same layers. The slotColor calls there and below
    // may also refresh the halo colours.
    measureLampSteps(back, halo, lamp, backColor);
    for (std::int32_t c = 0; c < 2; ++c) {
        for (std::int32_t k = 0; k < n; ++k) {
            const double i = intensity(c, k);
            // Column c and row k land on whole pixels, with columns mColumnStep apart and rows
            // mRowStep apart.
            const auto x = std::int32_t(roundHalfAway(mOriginX + c * mColumnStep));
            const auto y = std::int32_t(roundHalfAway(mOriginY + k * mRowStep));
            addLayer(x, y, back.first, back.last, backColor, 1.0);
            if (i <= 0.0) continue;
            // Intensity is split at one half. Below it the lamp fades in at 2i; above it the lamp
            // is full and the halo, drawn beneath it, fades in at 2i-1. So 0.75 draws the halo at
            // 0.5 and the lamp at 1, while 0.25 draws only the lamp at 0.5.
            if (i >= 0.5) {
                addLayer(x, y, halo.first, halo.last, slotColor(mHaloSlots[k]), 2.0 * i - 1.0);
                addLayer(x, y, lamp.first, lamp.last, slotColor(mLampSlots[k]), 1.0);
            } else {
                addLayer(x, y, lamp.first, lamp.last, slotColor(mLampSlots[k]), 2.0 * i);
            }
        }
    }
    return true;
}

namespace {

// The largest difference of a red, green or blue byte between the canvas
// and the bytes kept of it.
std::int32_t largestChange(const CLinearBitmap& canvas, const CArray<std::uint8_t>& before) {
    // before must hold width*height*4 packed bytes taken by keepPixels at this canvas size; the
    // fourth byte of each pixel is skipped.
    std::int32_t most = 0;
    for (std::int32_t y = 0; y < canvas.height; ++y) {
        const auto* now = reinterpret_cast<const std::uint8_t*>(canvas.row(y));
        const std::uint8_t* was = before.data() + std::ptrdiff_t(y) * canvas.width * 4;
        for (std::int32_t x = 0; x < canvas.width * 4; ++x)
            if (x % 4 != 3) most = std::max(most, std::abs(std::int32_t(now[x]) - std::int32_t(was[x])));
    }
    return most;
}

void keepPixels(const CLinearBitmap& canvas, CArray<std::uint8_t>& out) {
    // A packed copy, row by row, in the layout that largestChange reads.
    out.setCount(canvas.width * canvas.height * 4);
    for (std::int32_t y = 0; y < canvas.height; ++y)
        std::memcpy(out.data() + std::ptrdiff_t(y) * canvas.width * 4, canvas.row(y), std::size_t(canvas.width) * 4);
}

}  // namespace

void CLevelMeterSimple::measureLampSteps(const CImageSetRange& back, const CImageSetRange& halo,
                                         const CImageSetRange& lamp, const CColor* backColor) {
    const std::int32_t n = mThresholds.count();
    const std::int32_t old = mLampSteps.count();
    // Steps already measured are kept; only newly added rows start at the unmeasured 1/510.
    mLampSteps.setCount(2 * n);
    for (std::int32_t k = old; k < 2 * n; ++k) mLampSteps[k] = kUnmeasuredStep;
    bool measured = true;
    const CImageSet* set = getImageSet();
    auto prepared = [&](const CImageSetRange& range, const CColor* color) -> CImageDrawInfo* {
        if (!set || range.isEmpty() || range.first < 0 || range.first >= set->images.count()) return nullptr;
        const CImage* image = set->images.at(range.first);
        if (!image || image->layers.count() < 1) return nullptr;
        CImageDrawInfo* info = nullptr;
        prepareImageLayer(info, image->layers.at(0), color, false, 0, 1.0);
        // A record whose scaled layer is not made yet holds nothing now.
        return info && info->layer && info->alpha > 0 ? info : nullptr;
    };
    // What the drawn layers are made of: the scaled layers, the opacities
    // and the colours. The steps are measured again only when it changes
    // (a new scale, colour scheme or image).
    std::uint64_t signature = 14695981039346656037ull;
    // Folds each word in with an xor and then a multiply, so both the values and their order
    // change the signature.
    auto mix = [&signature](std::uint64_t value) { signature = (signature ^ value) * 1099511628211ull; };
    auto note = [&mix](const CImageDrawInfo* info) {
        // Notes the layer's address, its opacity and five samples of its colour table (0 when it
        // has none).
        mix(reinterpret_cast<std::uintptr_t>(info->layer));
        mix(std::uint64_t(info->alpha));
        for (const std::int32_t entry : {0, 64, 128, 192, 255}) mix(info->colorTable ? info->colorTable[entry] : 0);
    };
    // Every layer is asked for before any is found missing, so that those not
    // made yet are all made for the next frame.
    CImageDrawInfo* backInfo = prepared(back, backColor);
    if (backInfo) note(backInfo);
    // Row 0 is never measured; rows from kMaxMeasuredRows on are skipped and keep 1/510.
    CImageDrawInfo* lampInfos[kMaxMeasuredRows] = {};
    CImageDrawInfo* haloInfos[kMaxMeasuredRows] = {};
    for (std::int32_t k = 1; k < n && k < kMaxMeasuredRows; ++k) {
        lampInfos[k] = prepared(lamp, slotColor(mLampSlots[k]));
        haloInfos[k] = prepared(halo, slotColor(mHaloSlots[k]));
        // A row that is not ready stays out of the signature and clears measured, so the next call
        // tries again.
        if (!lampInfos[k] || !haloInfos[k]) {
            measured = false;
        } else {
            note(lampInfos[k]);
            note(haloInfos[k]);
        }
    }
    if (!backInfo) measured = false;
    // The drawing is skipped only when every row was ready last time and is ready now, with the
    // same signature.
    if (measured && mStepsMeasured && signature == mStepSignature) return;
    // Stored even when some rows failed; those rows are retried anyway, because mStepsMeasured
    // ends false.
    mStepSignature = signature;
    for (std::int32_t k = 1; k < n && k < kMaxMeasuredRows; ++k) {
        CImageDrawInfo* lampInfo = lampInfos[k];
        CImageDrawInfo* haloInfo = haloInfos[k];
        if (!backInfo || !lampInfo || !haloInfo) {
            measured = false;
            continue;
        }
        // The three layers drawn at one place on a canvas that holds them all.
        std::int32_t left = 0, top = 0, right = 1, bottom = 1;
        for (const CImageDrawInfo* info : {backInfo, lampInfo, haloInfo}) {
            left = std::min(left, info->originX);
            top = std::min(top, info->originY);
            right = std::max(right, info->originX + info->width);
            bottom = std::max(bottom, info->originY + info->height);
        }
        // Resize errors are logged; a canvas without pixels only leaves this row unmeasured.
        CError::logAndDestroy(mStepCanvas.resize(std::uint32_t(right - left), std::uint32_t(bottom - top), true));
        if (!mStepCanvas.pixels) {
            measured = false;
            continue;
        }
        // The lamp over the back, then the halo between them: the halo is
        // drawn first, the lamp at full opacity over it.
        const std::int32_t all[4] = {0, 0, mStepCanvas.width, mStepCanvas.height};
        auto drawLayers = [&](std::initializer_list<const CImageDrawInfo*> layers) {
            // resize keeps the pixels of the same size: start from black.
            for (std::int32_t y = 0; y < mStepCanvas.height; ++y)
                std::memset(mStepCanvas.row(y), 0, std::size_t(mStepCanvas.width) * 4);
            for (const CImageDrawInfo* info : layers) mStepCanvas.drawImage(*info, -left, -top, all);
        };
        // Lamp step: the lamp over the back, compared with the back alone. Halo step: back, halo
        // and lamp, compared with back and lamp, which is what the halo adds under a full lamp.
        drawLayers({backInfo});
        keepPixels(mStepCanvas, mStepBase);
        drawLayers({backInfo, lampInfo});
        const std::int32_t lampMost = largestChange(mStepCanvas, mStepBase);
        keepPixels(mStepCanvas, mStepBase);
        drawLayers({backInfo, haloInfo, lampInfo});
        const std::int32_t haloMost = largestChange(mStepCanvas, mStepBase);
        // The lamp's image fades in at opacity 2 i, its halo at 2 i - 1.
        mLampSteps[2 * k] = lampMost > 0 ? 1.0 / (2.0 * double(lampMost)) : 2.0;
        mLampSteps[2 * k + 1] = haloMost > 0 ? 1.0 / (2.0 * double(haloMost)) : 2.0;
    }
    mStepsMeasured = measured;
}

void CLevelMeterSimple::paint(CSector* sector) {
    // There is nothing to draw into.
    if (!sector->canvas) return;
    const CPlatformPixelRect& r = sector->clipRect;
    const std::int32_t clip[4] = {r.x, r.y, r.width, r.height};
    const CPlatformPixelRect& cell = sector->cellRect;
    // Entries hold window positions; subtracting the cell origin places them on the sector's
    // canvas, clipped to its clip rect.
    for (const DrawEntry& entry : mDrawList)
        sector->canvas->drawImage(*entry.info, entry.x - cell.x, entry.y - cell.y, clip);
}

void CLevelMeterSimple::onChannelLevelsChanged(std::int32_t listenerIndex, std::int32_t channel, double) {
    // A negative channel resets both channels to silence.
    if (channel < 0) {
        mLevel[0] = mLevel[1] = mPeak[0] = mPeak[1] = -300.0;
    } else if (channel < 2) {
        CLevelMeterListener* listener =
            listenerIndex >= 0 && listenerIndex < listeners.count() ? listeners[listenerIndex] : nullptr;
        double value = -300.0;
        // A missing listener or an unreadable level reads as -300 dB.
        mLevel[channel] = listener && listener->getChannelLevel(channel, false, value) ? value : -300.0;
        value = -300.0;
        mPeak[channel] = listener && listener->getChannelLevel(channel, true, value) ? value : -300.0;
    }
    // Dark lamps paint nothing new: a meter whose steps are not measured yet
    // prepares again to measure them once its images are made.
    if (!mStepsMeasured) invalidate();
    invalidateChangedLamps();
}

void CLevelMeterSimple::invalidateChangedLamps() {
    const std::int32_t n = mThresholds.count();
    // Resized whenever the row count changes.
    if (mShownIntensity.count() != 2 * n) {
        mShownIntensity.setCount(2 * n);
        // Not a number: unlike every intensity, so each lamp is marked once.
        for (double& shown : mShownIntensity) shown = std::nan("");
    }
    const CViewArea* area = getArea();
    // Without an area nothing is recorded, so once an area exists every lamp is still marked the
    // first time.
    if (!area) return;
    const CImageSetRange back = CImageSetRange::find(*this, CString("Back"));
    double w = 0.0, h = 0.0;
    if (!back.isEmpty()) getImageSize(back.first, false, w, h, true);
    const CViewRect& total = area->totalRect();
    for (std::int32_t c = 0; c < 2; ++c) {
        for (std::int32_t k = 0; k < n; ++k) {
            const double i = intensity(c, k);
            double& shown = mShownIntensity[c * n + k];
            // An exact comparison: any change, however small, marks the lamp.
            if (i == shown) continue;
            shown = i;
            // The lamp's images, drawn at whole pixels, cover at most a pixel
            // more than their size.
            const double x = roundHalfAway(mOriginX + c * mColumnStep);
            const double y = roundHalfAway(mOriginY + k * mRowStep);
            // Relative to the area's total origin and sized from Back: a 10.4 by 8 lamp marks 12
            // by 9 pixels.
            invalidateRect(CViewRect{x - total.x, y - total.y, std::ceil(w) + 1.0, std::ceil(h) + 1.0});
        }
    }
}
