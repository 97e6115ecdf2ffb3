/*
 * Turns the readings of listener children into view attributes and text lists. init reads the flag
 * attributes and the output format; initChilds binds the listeners and requires at least one.
 * Listeners call updateLevels, which exports per-channel texts and combines the first listener's
 * channels into "sum-peak" and "sum-value". UI params, registered by name, drive the band or
 * channel counts, the show-all flag and the threshold table. Freeze and group-change events freeze
 * or release every listener through setFrozen.
 */
#include "UI/CLevelMeterBase.h"

#include <cmath>
#include <cstdio>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"

TRV_CLASS_INFO_BEGIN(CLevelMeterBase)
TRV_CLASS_INFO_END

namespace {

const char kDefaultFormat[] = "%1.2f";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

CLevelMeterBase::CLevelMeterBase() = default;
CLevelMeterBase::~CLevelMeterBase() = default;

// Walks each '%'. "%%" is skipped; otherwise it takes flags, at most two width digits, an optional
// '.' with at most two digits, an optional 'l', and then a floating conversion letter, and
// anything else fails at once. Examples: "%+6.1f dB" and "%5.2f%%" pass. "%f %f" fails with two
// conversions, "%d" and "%*f" fail, and a lone trailing '%' fails on the terminator.
bool CLevelMeterBase::isSafeLevelFormat(const CString& format) {
    if (format.isWide()) return false;
    const char* p = format.cText();
    int conversions = 0;
    while (*p) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
        // Widths and precisions are written out: "*" would read an argument.
        for (int n = 0; isDigit(*p); ++p)
            if (++n > 2) return false;
        if (*p == '.') {
            ++p;
            for (int n = 0; isDigit(*p); ++p)
                if (++n > 2) return false;
        }
        if (*p == 'l') ++p;
        switch (*p) {
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
                ++p;
                ++conversions;
                break;
            default:
                return false;
        }
    }
    // An empty format, or one holding only text and "%%", has no conversion and fails here.
    return conversions == 1;
}

CError* CLevelMeterBase::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    mGroupSelector.init(this, CString::emptyString, CString::emptyString, nullptr, CString("group-selector"));
    mGroupSelector.isRequired = true;
    // The selector's "group-change" is forwarded as this object's own "group-change".
    mGroupSelector.listen(CString("group-change"), CString("group-change"));
    // A negative band accepts readings of every band; 0 or more picks one band, which the
    // listeners then store at index 0.
    selectedBand = getAttrInt("accept-single-band");
    mAlwaysShowAll = getAttrBool("is-always-show-all-channels") ? 1 : 0;
    showAllChannels = mAlwaysShowAll != 0;
    mExportPeaks = getAttrBool("is-export-peaks") ? 1 : 0;
    mInverted = getAttrBool("is-inverted") ? 1 : 0;
    mMultibandDisplay = getAttrBool("is-multiband-display") ? 1 : 0;
    mRawData = getAttrBool("is-raw-data") ? 1 : 0;
    mSurroundCombo = getAttrBool("is-surround-combo") ? 1 : 0;
    // Thresholds are kept only when "threshold-bridge" names something; updateThresholds checks
    // this flag first.
    mHasThresholdBridge = getAttrStr("threshold-bridge").isEmpty() ? 0 : 1;
    mThresholdInverse = getAttrBool("is-threshold-inverse") ? 1 : 0;
    mZeroBase = getAttrBool("is-zerobase") ? 1 : 0;
    CString::toNarrow(mOutFormat, getAttrStr("out-format"));
    // A missing format is the default; only a given unsafe one is reported.
    if (mOutFormat.isEmpty()) {
        mOutFormat = kDefaultFormat;
    } else if (!isSafeLevelFormat(mOutFormat)) {
        logFormat(getFullName(), "Level format '%s' replaced by '%s'.", mOutFormat.cText(), kDefaultFormat);
        mOutFormat = kDefaultFormat;
    }
    mOutValueList.init(this, CString::emptyString, CString::emptyString, nullptr, CString("out-value-list"));
    return nullptr;
}

CError* CLevelMeterBase::initChilds() {
    TRV_CHECK_CTX(CView::initChilds(), getFullName());
    TRV_CHECK_CTX(initOwner(this), getFullName());
    if (getAttrBool("use-channel-routing"))
        TRV_CHECK_CTX(findObjectByAttr(&mChannelNames, CString("audio-channels-names"), false), getFullName());
    // Runs before the listener check, so with no listener it returns at once and the error below
    // follows.
    updateThresholds();
    if (listeners.isEmpty())
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CLevelMeterBase_init_NoListeners At least one listener object is required.");
    // Replays the band-count param so the listeners get their band or channel count at start.
    if (mBandCountParam) TRV_CHECK_CTX(onUIParamUpdate(mBandCountParam, 0, 0), getFullName());
    return nullptr;
}

void CLevelMeterBase::detachFromParent() {
    // detachFromParent returns nothing, so an error from the freeze source is logged and dropped
    // instead of passed up.
    if (CObject* source = mFreezeSource.resolve())
        CError::logAndDestroy(source->setAttrInt(CString("is-active"), 0, true));
    mFreezeSource.reset();
    mGroupSelector.reset();
    mOutValueList.reset();
    CView::detachFromParent();
}

void CLevelMeterBase::onRegisterUIParam(CUIParam* uiParam) {
    const CString& name = uiParam->getName();
    if (name.equals("ui-param-corr-freqs")) mBandCountParam = uiParam;
    else if (name.equals("ui-param-show-all-channels")) mShowAllParam = uiParam;
    else if (name.equals("ui-param-threshold")) mThresholdParam = uiParam;
    else if (name.equals("ui-param-threshold-enabled")) mThresholdEnabledParam = uiParam;
}

CError* CLevelMeterBase::onUIParamUpdate(CUIParam* uiParam, std::int32_t, std::int32_t) {
    if (!uiParam) return nullptr;
    if (uiParam == mBandCountParam) {
        // The count is the param's element count in its own group. A multiband display makes it
        // every listener's fixed band count; otherwise it becomes their channel count.
        const std::int32_t n = uiParam->getElementCount(uiParam->getGroup());
        for (CLevelMeterListener* listener : listeners) {
            if (isMultibandDisplay()) listener->setBandCount(n, true);
            else listener->setChannelCount(n);
        }
        updateThresholds();
    } else if (uiParam == mShowAllParam) {
        // With "is-always-show-all-channels" set, this param is ignored and all channels stay
        // shown.
        if (!mAlwaysShowAll) showAllChannels = uiParam->getValue(0, -1)[0] >= 0.5;
    } else if (uiParam == mThresholdParam || uiParam == mThresholdEnabledParam) {
        updateThresholds();
    }
    return nullptr;
}

// Rebuilds the channel-to-threshold table for the first listener. The table is cleared and the
// view invalidated first, so a disabled threshold (the enabled param below 0.5 for the band)
// leaves it empty, and mSelectedThreshold keeps its old value. Example: groups per channel [0, 0,
// 1], current group 1 and a per-group threshold give keys 0, 1 and 2, with 2 selected.
void CLevelMeterBase::updateThresholds() {
    CLevelMeterListener* listener = firstListener();
    if (!mHasThresholdBridge || !listener) return;
    mThresholds.clear();
    invalidate();
    // With no single band selected (negative), element 0 is read.
    const std::int32_t element = selectedBand > 0 ? selectedBand : 0;
    if (mThresholdEnabledParam && mThresholdEnabledParam->getValue(element, -1)[0] < 0.5) return;
    mSelectedThreshold = 0;
    if (!mThresholdParam) return;
    CParamGroupSelector* selector = mGroupSelector.resolve();
    const std::int32_t current = selector ? selector->getCurrentGroup() : -1;
    CParamBridge* bridge = mThresholdParam->getBridge();
    // The selected key follows the current group only when the threshold can differ by group: no
    // bridge, an inactive param, or a bridge not marked single-group.
    const bool perGroup = !bridge || !mThresholdParam->isActive() || !bridge->isSingleGroup();
    std::int32_t k = 0;
    CString text;
    for (std::int32_t g : listener->getGroupPerChannel()) {
        // Each channel's group gives its own threshold text, which is parsed and negated when
        // "is-threshold-inverse" is set.
        mThresholdParam->getValueText(element, text, 0, g, 0);
        double value = parseDouble(text);
        if (mThresholdInverse) value = -value;
        mThresholds.findOrInsert(k)->value = value;
        if (g == current && perGroup) mSelectedThreshold = k;
        ++k;
    }
}

CError* CLevelMeterBase::attrAcceptSingleBand(const CAttrValue& value) {
    selectedBand = value.getInt();
    updateThresholds();
    return nullptr;
}

CError* CLevelMeterBase::onFreeze(CAttrMap& args) {
    const auto* source = args.find(CString("source"));
    // Without "source" the target gets an empty name.
    mFreezeSource.init(this, source ? source->value.getText() : CString::emptyString, CString::emptyString, nullptr,
                       CString::emptyString);
    bool ok = false;
    const auto* state = args.find(CString("state"));
    // Only a "state" that parses as the boolean true unfreezes, because listeners get
    // setFrozen(!on).
    const bool on = state && state->value.getBool(&ok) && ok;
    for (CLevelMeterListener* listener : listeners) listener->setFrozen(!on);
    return nullptr;
}

CError* CLevelMeterBase::onGroupChange() {
    if (CObject* source = mFreezeSource.resolve())
        TRV_CHECK_CTX(source->setAttrInt(CString("is-active"), 0, true), getFullName());
    // Unfreezing makes every listener restart from silence.
    for (CLevelMeterListener* listener : listeners) listener->setFrozen(false);
    updateThresholds();
    return nullptr;
}

CString CLevelMeterBase::formatLevelText(double value) const {
    // The negated test also sends NaN to "-inf".
    if (!(value >= -222.1)) return CString("-inf");
    char buffer[32];
    const char* format = mOutFormat.isEmpty() ? kDefaultFormat : mOutFormat.cText();
    // The format was checked in init: one floating-point conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int written = std::snprintf(buffer, sizeof buffer, format, value);
#pragma GCC diagnostic pop
    // An encoding error leaves an empty text.
    if (written < 0) buffer[0] = 0;
    // Example: -0.001 with "%1.2f" prints "-0.00". Only zeros and dots follow the sign, so "0.00"
    // is returned, while "-0.01" keeps its sign.
    if (buffer[0] == '-') {
        bool zero = true;
        for (const char* p = buffer + 1; *p; ++p)
            if (*p != '0' && *p != '.') zero = false;
        if (zero) return CString(buffer + 1);
    }
    return CString(buffer);
}

// Each channel gets its level, or its peak with "is-export-peaks". An inactive channel borrows the
// value of the first other active channel of its group; with none, its text is empty. Example:
// groups [0, 0, 1], with channel 1 silent and channel 0 active, give channel 1 the text of channel
// 0.
CError* CLevelMeterBase::exportChannelTexts() {
    CValueList* list = mOutValueList.resolve();
    CLevelMeterListener* listener = firstListener();
    if (!list || !listener) return nullptr;
    const std::int32_t n = listener->getChannelCount();
    const CArray<std::int32_t>& groups = listener->getGroupPerChannel();
    const bool peaks = mExportPeaks != 0;
    // The scratch array is sized to the channel count on every call and keeps its capacity.
    mTexts.setCount(n);
    for (std::int32_t c = 0; c < n; ++c) {
        double value = -300.0;
        bool have = listener->getChannelLevel(c, peaks, value);
        if (!have) {
            if (c < groups.count()) {
                for (std::int32_t j = 0; j < groups.count(); ++j) {
                    if (j == c || groups[j] != groups[c] || !listener->isChannelActive(j)) continue;
                    listener->getChannelLevel(j, peaks, value);
                    have = true;
                    break;
                }
            }
        }
        if (have) mTexts[c] = formatLevelText(value);
        else mTexts[c] = CString::emptyString;
    }
    TRV_CHECK_CTX(list->setItems(mTexts), getFullName());
    return nullptr;
}

CError* CLevelMeterBase::updateLevels() {
    TRV_CHECK_CTX(exportChannelTexts(), getFullName());
    CLevelMeterListener* listener = firstListener();
    double peakSum = 0.0, levelSum = 0.0;
    std::int32_t counted = 0;
    if (listener) {
        CString name;
        for (std::int32_t c = 0; c < listener->getChannelCount(); ++c) {
            double weight = 1.0;
            // The surround combination skips the channel named "lfe" and weights "ls" and "rs" by
            // 1.41. Names are compared in lower case; a channel without a name gets weight 1.
            if (mSurroundCombo && mChannelNames) {
                const CStringArray& names = mChannelNames->getItems();
                CString::toLower(name, c < names.count() ? names[c] : CString::emptyString);
                if (name.equals("lfe")) continue;
                if (name.equals("ls") || name.equals("rs")) weight = 1.41;
            }
            double peak = 0.0, level = 0.0;
            if (!listener->combineChannelBands(c, peak, level)) continue;
            // The first counted channel seeds the peak; later ones keep the minimum or the
            // maximum, by peakComboMode.
            if (counted == 0) peakSum = peak;
            else if (peakComboMode == kComboMin) peakSum = peak < peakSum ? peak : peakSum;
            else peakSum = peak > peakSum ? peak : peakSum;
            // The weight applies only in RMS mode, where levels are squared.
            levelSum += comboMode == kComboRms ? level * level * weight : level;
            ++counted;
        }
    }
    // Levels are averaged over the counted channels, and in RMS mode the root is taken. Example:
    // levels 0.5 and 0.5, one of them "ls", give (0.25 + 0.3525) / 2 = 0.30125, root about 0.549.
    // With no counted channel both sums stay 0.
    if (counted > 0) {
        levelSum /= counted;
        if (comboMode == kComboRms) levelSum = std::sqrt(levelSum);
    }
    // Raw data is published as it is; otherwise both summaries become decibels through the
    // listener's conversion.
    mSummaryPeak = isRawData() ? peakSum : CLevelMeterListener::toDb(peakSum);
    mSummaryLevel = isRawData() ? levelSum : CLevelMeterListener::toDb(levelSum);
    TRV_CHECK_CTX(setAttribute(CString("sum-peak"), formatLevelText(mSummaryPeak), true), getFullName());
    TRV_CHECK_CTX(setAttribute(CString("sum-value"), formatLevelText(mSummaryLevel), true), getFullName());
    return nullptr;
}
