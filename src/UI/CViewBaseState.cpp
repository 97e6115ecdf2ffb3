/*
 * Keeps a view's named states and turns them into attribute values. init creates the state data
 * only for a view that has a "color-state", an "image-set-range" or "has-view-states", and records
 * those as the base look. State children call registerViewState, which stores the view's own
 * values of their attributes as defaults. setState, unsetState and toggleState edit the state set
 * and call applyStates. applyStates merges the defaults with every registered set state, sends the
 * look to a cross-fade, sends opacity, width and height to morphs, and sets every other attribute
 * at once.
 */
#include "UI/CViewBaseState.h"

#include <cmath>

#include "Core/CError.h"
#include "Core/CStringArray.h"
#include "UI/CViewState.h"

// "set-state" and "unset-state" receive the event's argument map; "timer" is bound without one.
TRV_CLASS_INFO_BEGIN(CViewBaseState)
    TRV_BIND_EVENT_ARGS("set-state", onSetState);
    TRV_BIND_EVENT("timer", onTimer);
    TRV_BIND_EVENT_ARGS("unset-state", onUnsetState);
TRV_CLASS_INFO_END

namespace {

// A duration of a map as seconds: 0 when absent, not numeric or not finite.
double durationOf(const CAttrMap& map, const char* name) {
    // The ok flag from getReal rejects text that is not a number, and isfinite rejects infinities
    // and NaN. For example, "abc" gives 0 and "0.25" gives 0.25.
    const CAttrValue* value = map.findAttr(name);
    if (!value) return 0.0;
    bool ok = false;
    const double seconds = value->getReal(&ok);
    return ok && std::isfinite(seconds) ? seconds : 0.0;
}

// The names that a state may not change: they describe the state itself.
bool isReservedStateAttr(const CString& name) {
    return name.equals("full-name") || name.equals("state-attrs") || name.equals("state-name") ||
           name.equals("duration") || name.equals("morph-duration");
}

}  // namespace

// mStateData is owned by the view and may be null.
CViewBaseState::~CViewBaseState() { delete mStateData; }

CViewStateData* CViewBaseState::ensureStateData() {
    if (!mStateData) mStateData = new CViewStateData();
    return mStateData;
}

// ---- Passes ----

CError* CViewBaseState::init() {
    TRV_CHECK_CTX(CViewBasePlacement::init(), getFullName());
    const CString colorState = getAttrStr("color-state");
    const CString imageSetRange = getAttrStr("image-set-range");
    // Views without these get no state data, so setState, unsetState and toggleState do nothing on
    // them. registerViewState still creates the data through ensureStateData.
    if (colorState.isEmpty() && imageSetRange.isEmpty() && !getAttrBool("has-view-states")) return nullptr;
    CViewStateData* data = ensureStateData();
    data->base.colorState = colorState;
    data->base.imageSetRange = imageSetRange;
    // All three copies start at the base look, so the first cross-fade starts from it.
    data->shown = data->base;
    data->target = data->base;
    data->next = data->base;
    return nullptr;
}

CError* CViewBaseState::initChilds() {
    TRV_CHECK_CTX(CViewBasePlacement::initChilds(), getFullName());
    // By this point the children have registered their states and commands, so this first apply
    // sees every state.
    TRV_CHECK_CTX(applyStates(false), getFullName());
    return nullptr;
}

// ---- Virtual operations ----

double CViewBaseState::getTime() { return 0.0; }

CError* CViewBaseState::onSetState(CAttrMap& args) {
    const CAttrValue* names = args.findAttr("state");
    // A missing "state" argument passes an empty text, which setState ignores.
    TRV_CHECK_CTX(setState(names ? CString(names->getText()) : CString(), false), getFullName());
    return nullptr;
}

CError* CViewBaseState::onUnsetState(CAttrMap& args) {
    const CAttrValue* names = args.findAttr("state");
    TRV_CHECK_CTX(unsetState(names ? CString(names->getText()) : CString(), false), getFullName());
    return nullptr;
}

// ---- States ----

bool CViewBaseState::isStateSet(const CString& name) const {
    return mStateData && mStateData->stateSet.contains(name);
}

CError* CViewBaseState::setState(const CString& names, bool isImmediate) {
    if (!mStateData || names.isEmpty()) return nullptr;
    CStringArray list;
    CString::split(names, list, ' ', true, true);
    // Each name becomes a key of the set, so a repeated name is stored once. For example, "sel
    // hover" adds two keys.
    for (int i = 0; i < list.count(); ++i) mStateData->stateSet[list[i]] = true;
    TRV_CHECK_CTX(applyStates(isImmediate), getFullName());
    return nullptr;
}

CError* CViewBaseState::unsetState(const CString& names, bool isImmediate) {
    if (!mStateData || names.isEmpty()) return nullptr;
    CStringArray list;
    CString::split(names, list, ' ', true, true);
    for (int i = 0; i < list.count(); ++i) mStateData->stateSet.erase(list[i]);
    TRV_CHECK_CTX(applyStates(isImmediate), getFullName());
    return nullptr;
}

CError* CViewBaseState::toggleState(const CString& name, bool isImmediate) {
    if (!mStateData || name.isEmpty()) return nullptr;
    // The whole text is looked up as one key. If "a" and "b" are both set, "a b" is still not
    // found, so toggling "a b" sets both rather than clearing them.
    if (mStateData->stateSet.contains(name))
        TRV_CHECK_CTX(unsetState(name, isImmediate), getFullName());
    else
        TRV_CHECK_CTX(setState(name, isImmediate), getFullName());
    return nullptr;
}

CError* CViewBaseState::addViewState(CViewState* state, CAttrMap& out) {
    // The map is cleared first because applyStates reuses one map for every state.
    out.clear();
    CStringArray names;
    CString::split(state->getAttrStr("state-attrs"), names, ' ', true, true);
    if (names.count() == 0)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CViewBaseState_addViewState_NoStateAttrs The state-attrs attribute is empty in %1",
                             state->getFullName());
    const double duration = state->getAttrDouble("duration");
    const double morphDuration = state->getAttrDouble("morph-duration");
    // A non-finite duration is stored as 0.
    out.getOrCreate("duration")->value.setReal(std::isfinite(duration) ? duration : 0.0);
    out.getOrCreate("morph-duration")->value.setReal(std::isfinite(morphDuration) ? morphDuration : 0.0);
    for (int i = 0; i < names.count(); ++i) {
        const CString& name = names[i];
        // This check runs after the durations are written, so an error leaves out partly filled.
        if (isReservedStateAttr(name))
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CViewBaseState_addViewState_ReservedStateName Reserved attribute name "
                                 "specified in state-attrs in %1",
                                 state->getFullName());
        // The value is copied as text from the state child's own attribute.
        out.getOrCreate(name)->value.setFromText(state->getAttrStr(name));
    }
    return nullptr;
}

CError* CViewBaseState::registerViewState(const CString& name, CViewState* state) {
    CViewStateData* data = ensureStateData();
    data->registeredStates[name] = state;
    CAttrMap collected;
    TRV_CHECK_CTX(addViewState(state, collected), getFullName());
    for (const auto& entry : collected) {
        if (entry.key.equals("state-name")) continue;
        const CAttrValue* own = attributes().findAttr(entry.key);
        // An attribute the view does not have gets an empty default, so clearing the state sets it
        // to empty text.
        data->defaults.getOrCreate(entry.key)->value.setFromText(own ? own->getText() : CString::emptyString);
    }
    return nullptr;
}

void CViewBaseState::removeViewState(const CString& name) {
    if (mStateData) mStateData->registeredStates.erase(name);
}

CError* CViewBaseState::applyStates(bool isImmediate) {
    CViewStateData* data = mStateData;
    // Before the init-childs pass nothing is applied; initChilds makes the first call.
    if (!data || getState() < kStateInitChilds) return nullptr;

    // Merge: the defaults, then every set state in the order of the set.
    CAttrMap merged(data->defaults);
    // These start from the defaults. Each registered set state then replaces them, so the last
    // such state in the set's order decides both durations.
    double attrDuration = durationOf(merged, "duration");
    double morphDuration = durationOf(merged, "morph-duration");
    CString stateText;
    CAttrMap collected;
    for (const auto& set : data->stateSet) {
        if (!stateText.isEmpty()) stateText.append(" ");
        stateText.append(set.key);
        CViewState* const* state = data->registeredStates.findValue(set.key);
        // An unregistered name still appears in stateText but changes no attribute.
        if (!state) continue;
        TRV_CHECK_CTX(addViewState(*state, collected), getFullName());
        attrDuration = durationOf(collected, "duration");
        morphDuration = durationOf(collected, "morph-duration");
        for (const auto& entry : collected) {
            if (entry.key.equals("duration") || entry.key.equals("morph-duration")) continue;
            CAttrValue& value = merged.getOrCreate(entry.key)->value;
            if (!entry.key.equals("color-state")) {
                value = entry.value;
                continue;
            }
            // Colour states add up ("Sel" + "Hover"); "/Name" starts afresh.
            const CString& text = entry.value.getText();
            // Colour states are joined: a merged "Sel" followed by "Hover" gives "SelHover". A
            // state with "/Base" replaces the whole text with "Base".
            if (!text.isEmpty() && text.charAt(0) == '/') {
                value.setText(text.substring(1));
            } else {
                CString joined = value.getText();
                joined.append(text);
                value.setText(joined);
            }
        }
    }
    // An immediate apply zeroes both durations, so morphs and cross-fades take no time.
    if (isImmediate) {
        attrDuration = 0.0;
        morphDuration = 0.0;
    }

    // Apply in name order: the look, the three animated attributes, and
    // every other attribute at once with its handler.
    CViewAppearance look{stateText, data->shown.colorState, data->shown.imageSetRange};
    bool lookChanged = false;
    for (const auto& entry : merged) {
        const CString& name = entry.key;
        const CString text = entry.value.getText();
        if (name.equals("color-state")) {
            look.colorState = text;
            lookChanged = true;
        } else if (name.equals("image-set-range")) {
            look.imageSetRange = text;
            lookChanged = true;
        } else if (name.equals("opacity")) {
            // Only opacity, width and height use the attribute duration; the look uses
            // morphDuration.
            TRV_CHECK_CTX(startAttrMorph(data->attrMorphs[CViewStateData::kMorphOpacity], name, text, attrDuration),
                          getFullName());
        } else if (name.equals("width")) {
            TRV_CHECK_CTX(startAttrMorph(data->attrMorphs[CViewStateData::kMorphWidth], name, text, attrDuration),
                          getFullName());
        } else if (name.equals("height")) {
            TRV_CHECK_CTX(startAttrMorph(data->attrMorphs[CViewStateData::kMorphHeight], name, text, attrDuration),
                          getFullName());
        } else {
            // Any other attribute is applied at once through its handler.
            TRV_CHECK_CTX(setAttribute(name, text, true), getFullName());
        }
    }
    // The cross-fade starts only when the merge contained "color-state" or "image-set-range".
    if (lookChanged) TRV_CHECK_CTX(startAppearanceMorph(look, morphDuration), getFullName());
    return nullptr;
}

// ---- Window ----

CObject* CViewBaseState::findWindowObject() {
    CViewBasePlacement* root = getRootView();
    if (!root) return nullptr;
    const CString windowName = root->getAttrStr("window");
    // An empty "window" attribute on the root gives null without a lookup.
    return windowName.isEmpty() ? nullptr : findObject(windowName);
}
