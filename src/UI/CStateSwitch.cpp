/*
 * Builds a state switch from its "ui:state-data" descendants at init. Each node's listed attribute
 * values go into the default record or, with an "if" text, into a new record whose text is parsed
 * into condition groups; every bridge named gets a UI param, which mUIParams holds under a key via
 * onRegisterUIParam. Each value update of a UI param calls updateStates, which evaluates all
 * records and applies those that hold, or the default record when none does. Applying a record
 * first rebuilds the switch's targets from its state tag, then sets its attribute maps on the
 * objects its state-target texts name.
 */
#include "UI/CStateSwitch.h"

#include <cmath>
#include <cstdint>

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CStringArray.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamValue.h"

TRV_CLASS_INFO_BEGIN(CStateSwitch)
TRV_CLASS_INFO_END

namespace {

const char* const kStateDataTag = "ui:state-data";
const char* const kUIParamTag = "ui:ui-param";
// Names that state-attrs may not list; registerState rejects the node when any listed name equals
// one of these.
const char* const kReservedNames[] = {"full-name", "if", "state-attrs", "state-tag", "state-target"};

bool isReserved(const CString& name) {
    for (const char* reserved : kReservedNames)
        if (name.equals(reserved)) return true;
    return false;
}

// The rest of text after its first character, trimmed.
CString afterFirst(const CString& text) { return text.substring(1).trimmed(); }

// The value of a decimal or hexadecimal digit in either case, -1 for anything else; parseValue
// also rejects digits at or above its radix, so 'a' fails in decimal text.
int hexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a') + 10;
    if (c >= 'A' && c <= 'F') return int(c - 'A') + 10;
    return -1;
}

}  // namespace

CStateSwitch::~CStateSwitch() = default;

// ---------------------------------------------------------------------------
// Initialisation and registration
// ---------------------------------------------------------------------------

CError* CStateSwitch::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());

    // Each blank-separated name of "target" becomes a required target that switchStateTag resolves
    // later; the list is cleared first, so a repeated call starts afresh.
    CStringArray names;
    CString::split(getAttrStr("target"), names, U' ', true, true);
    mTargets.clear();
    for (const CString* name : names) {
        CTarget<CObject>* target = mTargets.addNew();
        target->init(this, *name, CString::emptyString, nullptr, CString::emptyString);
        target->isRequired = true;
    }

    mDefaultBridge = getAttrStr("bridge");
    // Conditions without "=" then use kSimpleValue as their bridge, which ensureUIParam accepts
    // directly once a UI param without a bridge has registered.
    if (mDefaultBridge.isEmpty() && getAttrBool("is-simple-value")) mDefaultBridge = CString(kSimpleValue);

    // States are registered before the forced first evaluation, and mIsReady is set only after it,
    // so UI param updates arriving during registration or that evaluation are ignored.
    TRV_CHECK_CTX(registerState(this), getFullName());
    TRV_CHECK_CTX(updateStates(true), getFullName());
    mIsReady = true;
    return nullptr;
}

void CStateSwitch::removeChild(CObject* child) {
    // Every entry holding the child is erased, with next taken before erasing; evaluateExpression
    // then finds no entry for its key and logs instead of reading the removed object.
    for (auto* node = mUIParams.first(); node;) {
        auto* next = node->next();
        if (node->value == child) mUIParams.eraseNode(node);
        node = next;
    }
    CObject::removeChild(child);
}

CError* CStateSwitch::registerState(CObject* node) {
    if (node->getTag().equals(kStateDataTag)) {
        const CString ifText = node->getAttrStr("if");
        const CString stateTag = node->getAttrStr("state-tag");
        const CString stateTarget = node->getAttrStr("state-target");
        CStringArray names;
        CString::split(node->getAttrStr("state-attrs"), names, U' ', true, true);
        // A node must set attributes, a template or both.
        if (names.isEmpty() && stateTag.isEmpty())
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CStateSwitch_registerState_NoStateAttrs Both state-attrs and state-tag are "
                                 "empty in %1",
                                 node->getFullName());

        CAttrMap values;
        for (const CString* name : names) {
            if (isReserved(*name))
                return TRV_ERROR_CTX(getFullName(),
                                     "@trvstr_CStateSwitch_registerState_ReservedStateName Reserved attribute name "
                                     "specified in state-attrs in %1",
                                     node->getFullName());
            values.getOrCreate(*name)->value.setFromText(node->getAttrStr(*name));
        }

        // Without "if" the node adds to the single default record, so several such nodes merge;
        // with "if" it gets a new record in document order, the order updateStates evaluates them
        // in.
        CStateRecord* record = &mDefaultState;
        if (!ifText.isEmpty()) {
            record = mStates.addNew();
            TRV_CHECK_CTX(buildExpression(ifText, *record), getFullName());
        }
        if (!stateTag.isEmpty()) record->stateTag = stateTag;
        // Attributes are grouped by the exact state-target text; nodes with the same text merge
        // into one map, later values overwriting earlier ones of the same name.
        CAttrMap& attrs = record->targetAttrs.findOrInsert(stateTarget)->value;
        for (auto& entry : values) attrs.getOrCreate(entry.key)->value.assign(entry.value);
    }
    // By index: registering may add UI params to the switch's children.
    for (int i = 0; i < node->getChildCount(); ++i) TRV_CHECK_CTX(registerState(node->getChild(i)), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Conditions
// ---------------------------------------------------------------------------

bool CStateSwitch::parseValue(const CString& text, std::int32_t& out) {
    const int length = text.length();
    int i = 0;
    const bool negative = length > 0 && text.charAt(0) == '-';
    if (negative) ++i;
    int radix = 10;
    // "0" alone stays decimal, since the "0x" test needs a character after the zero.
    if (i + 1 < length && text.charAt(i) == '0' && (text.charAt(i + 1) == 'x' || text.charAt(i + 1) == 'X')) {
        radix = 16;
        i += 2;
    } else if (i < length && (text.charAt(i) == '#' || text.charAt(i) == '$')) {
        radix = 16;
        i += 1;
    }
    // A sign or prefix without digits ("-", "0x", "#") is rejected, as is any leading '+'.
    if (i >= length) return false;
    // The magnitude may reach 2^31 for a negative value.
    const std::int64_t limit = negative ? std::int64_t(INT32_MAX) + 1 : std::int64_t(INT32_MAX);
    std::int64_t magnitude = 0;
    for (; i < length; ++i) {
        const int digit = hexDigit(text.charAt(i));
        if (digit < 0 || digit >= radix) return false;
        magnitude = magnitude * radix + digit;
        if (magnitude > limit) return false;
    }
    // For "-0x80000000" the magnitude 2147483648 equals the negative limit and gives INT32_MIN;
    // "0x80000000" exceeds INT32_MAX and failed in the loop.
    out = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

CError* CStateSwitch::buildExpression(const CString& ifText, CStateRecord& state) {
    CStringArray groupTexts;
    // Groups are split on "|", conditions on "&" and a condition on "="; an empty list at any
    // level is an error.
    CString::split(ifText, groupTexts, U'|', true, true);
    if (groupTexts.isEmpty())
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CStateSwitch_buildExpression_CondGroupsEmpty Condition group list cannot be "
                             "empty: '%1'",
                             ifText);

    CStringArray condTexts;
    CStringArray pieces;
    CStringArray valueTexts;
    for (const CString* groupText : groupTexts) {
        CStateCondGroup* group = state.groups.addNew();
        CString::split(*groupText, condTexts, U'&', true, true);
        if (condTexts.isEmpty())
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CStateSwitch_buildExpression_CondsEmpty Condition list cannot be empty: '%1'",
                                 *groupText);

        for (const CString* condText : condTexts) {
            CStateCond* cond = group->conds.addNew();
            CString::split(*condText, pieces, U'=', true, true);
            CString bridgePart;
            CString valuePart;
            // One "=" splits off the bridge part, none uses the default bridge, more is a syntax
            // error. "mode!=0" splits into "mode!" and "0".
            if (pieces.count() == 2) {
                bridgePart = pieces[0].trimmed();
                valuePart = pieces[1].trimmed();
            } else if (pieces.count() == 1) {
                if (mDefaultBridge.isEmpty())
                    return TRV_ERROR_CTX(getFullName(),
                                         "@trvstr_CStateSwitch_buildExpression_NoDefBridge Default bridge name is not "
                                         "set.");
                bridgePart = mDefaultBridge;
                valuePart = pieces[0].trimmed();
            } else {
                return TRV_ERROR_CTX(getFullName(),
                                     "@trvstr_CStateSwitch_buildExpression_BadSyntax Invalid 'if' attribute syntax.");
            }

            // Bridge part: [name][index][!]
            if (!bridgePart.isEmpty() && bridgePart.charAt(bridgePart.length() - 1) == '!') {
                cond->negated = true;
                bridgePart = bridgePart.substring(0, bridgePart.length() - 1).trimmed();
            }
            // "gain[1]" gives element 1 (the bracket text through toInt(0)) and bridge "gain";
            // with no "]" after the "[", the whole text stays the bridge name and element stays 0.
            const int open = bridgePart.findChar('[');
            const int close = open < 0 ? -1 : bridgePart.findChar(']', open + 1);
            if (close > open) {
                cond->element = bridgePart.substring(open + 1, close - open - 1).toInt(0);
                bridgePart = bridgePart.substring(0, open).trimmed();
            }
            cond->bridgeName = bridgePart;

            // Value part: [!]values
            if (!valuePart.isEmpty() && valuePart.charAt(0) == '!') {
                cond->negated = true;
                valuePart = afterFirst(valuePart);
            }
            CString::split(valuePart, valueTexts, U' ', true, true);
            if (valueTexts.isEmpty())
                return TRV_ERROR_CTX(getFullName(),
                                     "@trvstr_CStateSwitch_buildExpression_ValuesEmpty Value list cannot be empty: "
                                     "'%1'",
                                     *condText);
            for (const CString* valueText : valueTexts) {
                // Only a "!" at the very start of the value part negates; one before a later
                // value, as in "1 !2", is an error.
                if (valueText->charAt(0) == '!')
                    return TRV_ERROR_CTX(getFullName(),
                                         "@trvstr_CStateSwitch_buildExpression_NotNotAllowed The '!' sign is only "
                                         "allowed before the list of values: '%1'",
                                         valuePart);
                std::int32_t value = 0;
                if (!parseValue(*valueText, value))
                    return TRV_ERROR_CTX(getFullName(),
                                         "@trvstr_CStateSwitch_buildExpression_InvalidValue Invalid integer value '%1'",
                                         *valueText);
                cond->values.add(value);
            }
            // Each condition records its UI param's key here, so evaluation needs only a map
            // lookup.
            TRV_CHECK_CTX(ensureUIParam(cond->bridgeName, cond->uiParamKey), getFullName());
        }
    }
    return nullptr;
}

CError* CStateSwitch::ensureUIParam(const CString& bridgeName, CString& key) {
    // The UI param without a bridge is the data set's own.
    if (bridgeName.equals(kSimpleValue) && mUIParams.contains(bridgeName)) {
        key = bridgeName;
        return nullptr;
    }
    // Conditions may name a bridge by any path; its UI param is keyed by the
    // bridge's full name, so that every condition on it finds the same one.
    CParamBridge* bridge = nullptr;
    TRV_CHECK_CTX(findObjectChecked(&bridge, bridgeName), getFullName());
    key = bridge->getFullName();
    if (mUIParams.contains(key)) return nullptr;

    // The new UI param is preset with the bridge's full name, the element text and the switch's
    // own group-selector. The pointer is not kept, since mUIParams receives entries only in
    // onRegisterUIParam.
    CAttrMap preset;
    preset.getOrCreate("bridge")->value.setText(key);
    preset.getOrCreate("element")->value.setText(CString("{*/^ element}"));
    preset.getOrCreate("group-selector")->value.setText(getAttrStr("group-selector"));
    CUIParam* uiParam = nullptr;
    TRV_CHECK_CTX(createChild(&uiParam, CString(kUIParamTag), CString("ui-param-dynamic"), true, &preset, nullptr),
                  getFullName());
    return nullptr;
}

bool CStateSwitch::matchesValue(double value, const CArray<std::int32_t>& values) {
    if (!std::isfinite(value)) return false;
    // Half away from zero: 2.5 gives 3, -2.5 gives -3, -2.4 gives -2.
    const double rounded = value >= 0.0 ? std::floor(value + 0.5) : -std::floor(0.5 - value);
    std::int32_t integer;
    // Clamping before the cast keeps the conversion defined: 1e12 counts as INT32_MAX and so
    // matches a listed 2147483647.
    if (rounded >= double(INT32_MAX))
        integer = INT32_MAX;
    else if (rounded <= double(INT32_MIN))
        integer = INT32_MIN;
    else
        integer = static_cast<std::int32_t>(rounded);
    return values.indexOf(integer) >= 0;
}

bool CStateSwitch::evaluateExpression(const CStateRecord& state) {
    // Groups are ORed and the conditions within one ANDed: the first group whose conditions all
    // hold ends the search with true.
    for (const CStateCondGroup* group : state.groups) {
        bool holds = true;
        for (const CStateCond* cond : group->conds) {
            CUIParam* const* found = mUIParams.findValue(cond->uiParamKey);
            if (!found) {
                // The UI param has gone (or was never made): the condition
                // cannot be judged and does not hold.
                CString narrow;
                CString::toNarrow(narrow, cond->bridgeName);
                logFormat(getFullName(), "No UIParam for %s", narrow.cText());
                holds = false;
                break;
            }
            const double value = (*found)->getValue(cond->element, -1)[0];
            // A condition fails when the match result equals negated: a plain condition needs a
            // match, a negated one needs none.
            if (matchesValue(value, cond->values) == cond->negated) {
                holds = false;
                break;
            }
        }
        if (holds) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Updating
// ---------------------------------------------------------------------------

CError* CStateSwitch::updateStates(bool force) {
    if (!force && !mIsReady) return nullptr;
    CArray<std::int32_t> holding;
    // Every state is evaluated before any is applied, so attribute changes or rebuilt targets from
    // one state do not change which others are applied in this pass.
    for (int i = 0; i < mStates.count(); ++i)
        if (evaluateExpression(mStates[i])) holding.add(i);
    if (holding.isEmpty()) {
        TRV_CHECK_CTX(applyState(mDefaultState), getFullName());
        return nullptr;
    }
    // Several holding states are applied in record order, so for the same attribute on the same
    // object, and for the state tag, the last such record's value stays; the default record is
    // skipped then.
    for (const std::int32_t index : holding) TRV_CHECK_CTX(applyState(mStates[index]), getFullName());
    return nullptr;
}

CError* CStateSwitch::applyState(CStateRecord& state) {
    // The tag is switched first, so the objects below are looked up after the rebuild and can be
    // the new ones.
    if (!state.stateTag.isEmpty()) TRV_CHECK_CTX(switchStateTag(state.stateTag), getFullName());
    CStringArray names;
    for (auto& entry : state.targetAttrs) {
        // A state-target text can name several objects separated by blanks, and each gets the
        // whole map; the first name that cannot be found stops the rest with an error.
        CString::split(entry.key, names, U' ', true, true);
        for (const CString* name : names) {
            CObject* object = nullptr;
            TRV_CHECK_CTX(findObjectChecked(&object, *name), getFullName());
            TRV_CHECK_CTX(object->setAttributes(entry.value, true), getFullName());
        }
    }
    return nullptr;
}

bool CStateSwitch::isProtectedTarget(const CObject* object) const {
    // The first loop covers the object being the switch or one of its ancestors, the second the
    // object lying below the switch.
    for (const CObject* o = this; o; o = o->getParent())
        if (o == object) return true;
    for (const CObject* o = object; o; o = o->getParent())
        if (o == this) return true;
    return false;
}

CError* CStateSwitch::switchStateTag(const CString& tag) {
    // An unchanged tag returns at once, so repeated updates do not destroy and recreate the same
    // targets.
    if (tag == mCurrentTag) return nullptr;

    // Everything is checked before the first target goes: a template that
    // does not exist or a target that the running notification still uses
    // leaves every target as it is.
    for (CTarget<CObject>* target : mTargets) {
        CObject* object = target->resolve();
        if (!object) continue;
        if (isProtectedTarget(object))
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CStateSwitch_switchStateTag_TargetInUse Target '%1' cannot be rebuilt: it "
                                 "holds the state switch or lies inside it.",
                                 object->getFullName());
        // The template is checked under each target's own parent, since that is where the target
        // is recreated.
        if (!hasRunTimeTemplate(object->getParent(), tag))
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CStateSwitch_switchStateTag_NoTemplate Run-time template '%1' does not "
                                 "exist.",
                                 tag);
    }

    for (CTarget<CObject>* target : mTargets) {
        CObject* object = target->resolve();
        if (!object) {
            // Logged by the required target; the others are rebuilt.
            continue;
        }
        // Parent and name are taken before destroy, so the new object takes the old one's place
        // and name, and the target is re-pointed at the new full name.
        CObject* parent = object->getParent();
        const CString name = object->getName();
        CObject::destroy(object);
        CObject* created = nullptr;
        TRV_CHECK_CTX(parent->createChild(&created, tag, name, true, nullptr, nullptr), getFullName());
        target->init(this, created->getFullName(), CString::emptyString, nullptr, CString::emptyString);
        target->isRequired = true;
    }
    // Set only once every target was rebuilt; an error on the way returns before it, leaving the
    // old tag so that a later call with this tag does not return early.
    mCurrentTag = tag;
    return nullptr;
}

// ---------------------------------------------------------------------------
// UI param callbacks
// ---------------------------------------------------------------------------

void CStateSwitch::onRegisterUIParam(CUIParam* uiParam) {
    CParamBridge* bridge = uiParam->getBridge();
    // The key is the bridge's full name, or kSimpleValue without a bridge, matching the keys
    // conditions recorded; a later UI param under the same key replaces the earlier.
    const CString key = bridge ? bridge->getFullName() : CString(kSimpleValue);
    mUIParams.findOrInsert(key)->value = uiParam;
}

void CStateSwitch::onUIParamActivated(CUIParam* uiParam) { (void)uiParam; }

void CStateSwitch::onUIParamDeactivated(CUIParam* uiParam) { (void)uiParam; }

// Offset and count go unused: any change re-evaluates every state.
CError* CStateSwitch::onUIParamUpdate(CUIParam* uiParam, std::int32_t offset, std::int32_t count) {
    (void)uiParam;
    (void)offset;
    (void)count;
    TRV_CHECK_CTX(updateStates(false), getFullName());
    return nullptr;
}
