#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"

class CUIParam;

// One condition of a state: the first value of an element of a bridge's UI
// param is (or, negated, is not) one of the listed integers.
struct CStateCond {
    // The bridge path as written (without "!" and the index), or the
    // switch's default bridge.
    CString bridgeName;
    // The key of the UI param that serves the condition: the bridge's full
    // name, or "*simple-value*".
    CString uiParamKey;
    std::int32_t element = 0;
    bool negated = false;
    CArray<std::int32_t> values;
};

// Conditions joined by "&": holds when all hold.
struct CStateCondGroup {
    COwnedArray<CStateCond> conds;
};

// One state: its condition groups (joined by "|"), the attribute values it
// sets per "state-target" text and the template it rebuilds the switch's
// targets from.
struct CStateRecord {
    COwnedArray<CStateCondGroup> groups;
    CMap<CString, CAttrMap> targetAttrs;
    CString stateTag;
};

// "ui:state-switch": makes parts of the editor follow parameter values. Its
// "ui:state-data" children (at any depth) each say under which condition
// ("if") which attribute values ("state-attrs", the node's own attributes of
// those names) are set on which objects ("state-target", paths from the
// switch), and from which run-time template ("state-tag") the objects named
// by the switch's "target" are rebuilt. Nodes without "if" together form
// the default state, applied when no other holds.
//
// Condition texts: groups joined by "|", each of conditions joined by "&";
// a condition is [bridge[index][!]=][!]values, values being integers
// (decimal, or hexadecimal after 0x, #, $) separated by blanks:
//   mode=1 2          mode is 1 or 2
//   mode!=0 & gain[1]=3
//   !0                the default bridge ("bridge") is not 0
// A bridge's value is rounded half away from zero; a value that is not
// finite matches no integer, one outside the 32-bit range counts as the
// nearest 32-bit integer.
//
// The switch owns one UI param per bridge its conditions name ("ui-param-
// dynamic", from the run-time template "ui:ui-param"), keyed by the bridge's
// full name whatever path a condition wrote, and re-evaluates every state on
// each value change of any of its UI params. Editor thread only.
class CStateSwitch : public CObject, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(CStateSwitch, CObject)
public:
    // The key of the UI param without a bridge.
    static constexpr const char* kSimpleValue = "*simple-value*";

    CStateSwitch() = default;
    ~CStateSwitch() override;

    // The children, the targets, the default bridge, the states, then the
    // first evaluation.
    CError* initChilds() override;
    // A UI param that goes is forgotten.
    void removeChild(CObject* child) override;

    void onRegisterUIParam(CUIParam* uiParam) override;
    void onUIParamActivated(CUIParam* uiParam) override;
    void onUIParamDeactivated(CUIParam* uiParam) override;
    CError* onUIParamUpdate(CUIParam* uiParam, std::int32_t offset, std::int32_t count) override;

    // Registers node when it is a "ui:state-data", then its children, depth
    // first.
    CError* registerState(CObject* node);
    // Parses an "if" text into state's groups (appended), making sure a UI
    // param serves every bridge named.
    CError* buildExpression(const CString& ifText, CStateRecord& state);
    // The UI param for a bridge path: found under the bridge's full name or
    // made; key receives that full name.
    CError* ensureUIParam(const CString& bridgeName, CString& key);
    bool evaluateExpression(const CStateRecord& state);
    // Evaluates every state and applies those that hold, else the default
    // state. Before the end of initChilds only when forced.
    CError* updateStates(bool force);
    CError* applyState(CStateRecord& state);
    // Rebuilds every target from the run-time template tag (nothing when it
    // is the current one).
    CError* switchStateTag(const CString& tag);

    // Whether value, rounded half away from zero (not finite: matches
    // nothing; beyond 32 bits: the nearest 32-bit integer), is one of values.
    static bool matchesValue(double value, const CArray<std::int32_t>& values);
    // An integer of a condition: optional '-', then decimal digits, or
    // hexadecimal digits after 0x, 0X, '#' or '$'; nothing may follow, and
    // the value must lie in the signed 32-bit range.
    static bool parseValue(const CString& text, std::int32_t& out);

    // ---- Readers ----
    const CStateRecord& getDefaultState() const { return mDefaultState; }
    const COwnedArray<CStateRecord>& getStates() const { return mStates; }
    const CString& getCurrentTag() const { return mCurrentTag; }
    const CString& getDefaultBridge() const { return mDefaultBridge; }
    const CMap<CString, CUIParam*>& getUIParams() const { return mUIParams; }
    std::int32_t getTargetCount() const { return mTargets.count(); }

private:
    // Whether object is this switch, holds it or lies inside it: rebuilding
    // it would free objects still running or still referenced here.
    bool isProtectedTarget(const CObject* object) const;

    COwnedArray<CTarget<CObject>> mTargets;
    CString mDefaultBridge;
    CStateRecord mDefaultState;
    COwnedArray<CStateRecord> mStates;
    CString mCurrentTag;
    CMap<CString, CUIParam*> mUIParams;
    // Set at the end of initChilds: updates before it are ignored unless
    // forced.
    bool mIsReady = false;
};
