#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "UI/CLevelMeterBase.h"

struct CImageDrawInfo;
struct CImageSetRange;

// "ui:level-meter-simple": the compact lamp meter. Two columns of lamps
// (channels 0 and 1 of the listener that reports), one row per threshold of
// "thresholds" (";"-separated dB, top row first), and a label per row
// centred between the columns (created from the run-time template named by
// "label-tag"). A lamp is the image ranges "Back", "Halo" and "Lamp" of the
// image set, tinted through the colour table; its intensity follows the
// level between its threshold and the one above. Level mode: the top row
// ("OL") lights on a peak above the first threshold. "is-gain-reduction":
// the rows fill from the top as the reduction grows, the top lamp always
// lit. Geometry: "label-width" (layout units) and "lamp-distance-y" (row
// pitch per "Back" height).
class CLevelMeterSimple : public CLevelMeterBase {
    TRV_OBJECT_CLASS(CLevelMeterSimple, CLevelMeterBase)
public:
    // One lamp layer to draw at (x, y) in window pixels.
    struct DrawEntry {
        std::int32_t x = 0;
        std::int32_t y = 0;
        CImageDrawInfo* info = nullptr;
    };

    CLevelMeterSimple();
    ~CLevelMeterSimple() override;

    CError* init() override;
    CError* initChilds() override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void paint(CSector* sector) override;
    bool prepare() override;
    void onChannelLevelsChanged(std::int32_t listener, std::int32_t channel, double time) override;
    CError* updateCompactSize() override;
    // The lowest threshold: a level below it lights no lamp (level mode,
    // dB values, no per-channel texts); otherwise every level shows.
    double shownFloorDb() const override;
    // The thresholds and the rows' lower and upper steps, where the lamps
    // alone show the levels (as for the floor).
    bool shownLampThresholds(CArray<double>& lamps) const override;

    // Intensity of row k of channel c in [0, 1].
    double intensity(std::int32_t c, std::int32_t k) const;
    // The least change of row k's intensity that moves a pixel by a whole
    // level (before rounding), below one half (the lamp's image fading in)
    // or above (its halo): 1 / (2 x the layer's largest difference from what
    // lies beneath, in levels), measured by drawing it at full opacity;
    // 1/510 until the images were made, 2 where the layer draws nothing
    // different.
    double lampStep(std::int32_t k, bool upper) const {
        const std::int32_t at = 2 * k + (upper ? 1 : 0);
        return k >= 0 && at < mLampSteps.count() ? mLampSteps[at] : kUnmeasuredStep;
    }
    static constexpr double kUnmeasuredStep = 1.0 / 510.0;

    // ---- Read access ----
    const CArray<double>& getThresholds() const { return mThresholds; }
    const CArray<DrawEntry>& getDrawList() const { return mDrawList; }
    const CArray<CView*>& getLabels() const { return mLabels; }
    double getLevel(std::int32_t c) const { return mLevel[c]; }
    double getPeak(std::int32_t c) const { return mPeak[c]; }
    double getColumnStep() const { return mColumnStep; }
    double getRowStep() const { return mRowStep; }
    // The halo colour derived from slot 1, 3 or 5.
    const CColor& getHaloColor(std::int32_t sourceSlot) const { return mHalo[(sourceSlot - 1) / 2]; }
    const CArray<std::int32_t>& getLampSlots() const { return mLampSlots; }
    const CArray<std::int32_t>& getHaloSlots() const { return mHaloSlots; }

private:
    // Rebuilds the halo colour of a source slot when its colour changed.
    void updateHaloColor(std::int32_t sourceSlot);
    // The colour of a slot; halo slots 2, 4, 6 give the derived colours.
    const CColor* slotColor(std::int32_t slot);
    // Appends one layer: the first image of the range, if any.
    void addLayer(std::int32_t x, std::int32_t y, std::int32_t first, std::int32_t last, const CColor* color,
                  double opacity);
    // Measures the rows' steps (lampStep) from their images as prepared now;
    // a row whose images are not ready keeps its step.
    void measureLampSteps(const CImageSetRange& back, const CImageSetRange& halo, const CImageSetRange& lamp,
                          const CColor* backColor);
    // Marks for repainting only the lamps whose intensity differs from the
    // one they were last marked with: a frame in which no lamp changes
    // paints nothing of the meter.
    void invalidateChangedLamps();

    double mOriginX = 0.0;
    double mOriginY = 0.0;
    CArray<DrawEntry> mDrawList;
    CColor mHalo[3];
    CArray<CView*> mLabels;
    double mColumnStep = 0.0;
    double mRowStep = 0.0;
    double mHaloSource[3][3] = {};
    bool mGainReduction = false;
    double mLevel[2] = {-300.0, -300.0};
    double mPeak[2] = {-300.0, -300.0};
    CArray<double> mThresholds;
    CArray<std::int32_t> mLampSlots;
    CArray<std::int32_t> mHaloSlots;
    // Per lamp (channel 0's rows, then channel 1's) the intensity it was
    // last marked with.
    CArray<double> mShownIntensity;
    // Per row, the lower and upper steps measured (lampStep), and the canvas
    // they are measured on.
    CArray<double> mLampSteps;
    CLinearBitmap mStepCanvas;
    CArray<std::uint8_t> mStepBase;
    // Every row's steps are measured, from the layers and colours of this
    // signature.
    bool mStepsMeasured = false;
    std::uint64_t mStepSignature = 0;
    // Rows beyond this keep the step of full contrast.
    static constexpr std::int32_t kMaxMeasuredRows = 32;
};
