// The animations of a view's states: the cross-fade between two looks and
// the smooth change of "opacity", "width" and "height". Both follow a sine
// ease-in-out on the view's clock and step on every "render" of the window.

#include <cmath>
#include <cstdint>

#include "Core/CError.h"
#include "UI/CViewBaseState.h"
#include "UI/CWindowRenderer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double morphClampUnit(double t) { return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); }

// A morph value: a number, or a percentage when the text ends in "%" (the
// number without the sign). A text that is no finite number counts as 0.
void parseMorphValue(const CString& text, double& number, std::uint8_t& isPercent) {
    isPercent = !text.isEmpty() && text.charAt(text.length() - 1) == '%' ? 1 : 0;
    bool ok = false;
    const double v = parseDouble(isPercent ? text.substring(0, text.length() - 1) : text, &ok);
    number = ok && std::isfinite(v) ? v : 0.0;
}

}  // namespace

// ---- Cross-fade of the look ----

CError* CViewBaseState::startAppearanceMorph(const CViewAppearance& look, double duration) {
    CViewStateData* data = mStateData;
    if (!data) return nullptr;
    // A look asked for during a cross-fade waits as the next one.
    if (data->shown.sameStates(data->target)) {
        const double now = getTime();
        data->target = look;
        data->morphStartTime = now;
        data->morphEndTime = now + duration;
    }
    data->next = look;
    data->morphDuration = duration;
    data->appearanceMorphRunning = 1;
    stepAppearanceMorph();
    if (data->appearanceMorphRunning)
        listenToRender();
    else
        TRV_CHECK_CTX(runCommand(CString("state-ready"), nullptr), getFullName());
    return nullptr;
}

void CViewBaseState::stepAppearanceMorph() {
    CViewStateData* data = mStateData;
    if (!data) return;
    if (data->shown.sameStates(data->target)) {
        data->appearanceMorphRunning = 0;
        invalidate();
        return;
    }
    const double now = getTime();
    const double span = data->morphEndTime - data->morphStartTime;
    double f = 1.0;
    if (span > 0.0) {
        const double t = morphClampUnit((now - data->morphStartTime) / span);
        f = (std::sin(t * kPi - kPi / 2.0) + 1.0) * 0.5;
    }
    data->morphFraction = f;
    if (f > 0.95) {
        data->shown = data->target;
        data->target = data->next;
        data->morphStartTime = now;
        data->morphEndTime = now + data->morphDuration;
        data->morphFraction = 0.0;
    }
    invalidate();
}

// ---- Numeric attributes ----

CError* CViewBaseState::startAttrMorph(CViewAttrMorph& morph, const CString& name, const CString& value,
                                       double duration) {
    CViewStateData* data = mStateData;
    if (!data) return nullptr;
    const double now = getTime();
    morph.name = name;
    morph.finished = 0;
    morph.startTime = now;
    morph.endTime = now + duration;
    parseMorphValue(CString(getAttrStr(name)), morph.start, morph.startIsPercent);
    parseMorphValue(value, morph.target, morph.targetIsPercent);
    if (morph.startIsPercent != morph.targetIsPercent) {
        // A percentage and a plain number do not blend: the attribute takes
        // the state's value at once.
        morph.finished = 1;
        morph.start = morph.target;
        morph.startIsPercent = morph.targetIsPercent;
        morph.current = morph.target;
        TRV_CHECK_CTX(setAttribute(CString(morph.name), value, true), getFullName());
    }
    data->attrMorphRunning = 1;
    TRV_CHECK_CTX(stepAttrMorphs(), getFullName());
    if (data->attrMorphRunning)
        listenToRender();
    else
        TRV_CHECK_CTX(runCommand(CString("state-ready"), nullptr), getFullName());
    return nullptr;
}

CError* CViewBaseState::stepAttrMorphs() {
    CViewStateData* data = mStateData;
    if (!data) return nullptr;
    data->attrMorphRunning = 0;
    bool running = false;
    for (int i = 0; i < CViewStateData::kMorphCount; ++i) {
        if (CError* error = stepAttrMorph(data->attrMorphs[i], running)) {
            // The morphs not stepped go on at the next frame.
            for (int j = i + 1; j < CViewStateData::kMorphCount; ++j)
                if (!data->attrMorphs[j].finished) running = true;
            data->attrMorphRunning = running ? 1 : 0;
            return TRV_FRAME_CTX(error, getFullName());
        }
    }
    data->attrMorphRunning = running ? 1 : 0;
    return nullptr;
}

CError* CViewBaseState::stepAttrMorph(CViewAttrMorph& morph, bool& isRunning) {
    if (morph.finished) return nullptr;
    const double now = getTime();
    const double span = morph.endTime - morph.startTime;
    double value = morph.target;
    if (span > 0.0) {
        const double t = morphClampUnit((now - morph.startTime) / span);
        value = morph.start + (std::sin(t * kPi - kPi / 2.0) + 1.0) * (morph.target - morph.start) * 0.5;
    }
    // Never beyond the target, seen from the start.
    if (morph.start <= morph.target ? value > morph.target : value < morph.target) value = morph.target;
    morph.current = value;
    if (now > morph.endTime) {
        morph.current = morph.target;
        morph.finished = 1;
    } else {
        isRunning = true;
    }
    // The handler may start this morph again; write from copies.
    const CString name = morph.name;
    if (!morph.targetIsPercent) {
        TRV_CHECK_CTX(setAttrDouble(name, morph.current, true), getFullName());
    } else {
        CString text = CString::fromFixedPoint(std::llround(morph.current * 10000.0), 4);
        text.append("%");
        TRV_CHECK_CTX(setAttribute(name, text, true), getFullName());
    }
    return nullptr;
}

// ---- Frames ----

CError* CViewBaseState::onTimer() {
    CViewStateData* data = mStateData;
    if (!data) return nullptr;
    if (mRenderHolders && !holdsRender(kRenderForStates)) return nullptr;
    if (data->appearanceMorphRunning) stepAppearanceMorph();
    if (data->attrMorphRunning) TRV_CHECK_CTX(stepAttrMorphs(), getFullName());
    if (!data->appearanceMorphRunning && !data->attrMorphRunning) {
        bool viewGone = false;
        CError* error = runCommandUntilGone(CString("state-ready"), nullptr, viewGone);
        if (viewGone) return error;
        if (error) return TRV_FRAME_CTX(error, getFullName());
        // The commands may have started another animation.
        if (!data->appearanceMorphRunning && !data->attrMorphRunning) stopListeningToRender();
    }
    return nullptr;
}

void CViewBaseState::listenToRender() {
    CObject* window = findWindowObject();
    if (!window) return;
    const CString windowName = window->getFullName();
    holdRender(kRenderForStates, windowName);
    mStateData->renderSource = windowName;
}

void CViewBaseState::stopListeningToRender() {
    CString& source = mStateData->renderSource;
    if (source.isEmpty()) return;
    source = CString();
    releaseRender(kRenderForStates);
}

void CViewBaseState::holdRender(std::uint8_t holder, const CString& windowName) {
    if (windowName.isEmpty()) return;
    if (mRenderWindow != windowName) {
        if (!mRenderWindow.isEmpty()) unlistenObject(mRenderWindow, CString("render"));
        listenObject(windowName, CString("render"), CString("timer"));
        mRenderWindow = windowName;
    }
    mRenderHolders |= holder;
    // An animation steps at the window's full frame rate from its first tick.
    if (auto* window = dynamic_cast<CWindowRenderer*>(findObject(windowName))) window->wakeRenderTimer();
}

void CViewBaseState::releaseRender(std::uint8_t holder) {
    mRenderHolders &= std::uint8_t(~holder);
    if (mRenderHolders || mRenderWindow.isEmpty()) return;
    const CString windowName = mRenderWindow;
    mRenderWindow = CString();
    unlistenObject(windowName, CString("render"));
}
