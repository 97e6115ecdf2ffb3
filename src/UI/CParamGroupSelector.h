#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CUIParamGroupSource.h"
#include "UI/CUIParamUpdateHandler.h"

class CAudioInterfaceClient;
class CUIParam;
class CValueList;

// "ui:param-group-selector": which audio group the editor shows and edits.
// UI params that name it in "group-selector" take their group from it and
// follow its "group-change"; so do the group controller and the audio value
// lists.
//
// The selected group is the plain value of the child UI param
// ".ui-param-group" (element 0, rounded half away from zero). Without that
// parameter (absent or inactive), "group-index" sets a group the selector
// keeps itself. A list of the active groups ("active-groups-list", a value
// list whose labels end in ";" and the 1-based group number) restricts the
// choice: a group that is not listed falls back to the first listed one.
//
// Fires "group-selector-ready" once at the end of initChilds and
// "group-change" ("index": the new group) whenever the current group
// differs from the one announced last (the first announcement after init
// always goes out). Announcements follow the client's "update-group-count",
// a change of the list or its values, any update of the group parameter
// (also one written by the audio side, as an undo does) and "group-index"
// without the parameter. Editor thread only.
class CParamGroupSelector : public CObject, public CUIParamGroupSource, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(CParamGroupSelector, CObject)
public:
    CParamGroupSelector() = default;

    CError* init() override;
    CError* initChilds() override;
    void releaseLinks() override;

    // "group-index": setCurrentGroup with the attribute as an integer.
    virtual CError* attrGroupIndex(const CAttrValue& value);
    // "update-group-count" (client, list): announces a possible change.
    virtual CError* onUpdateGroupCount();
    // An update of the group parameter: announces a possible change.
    CError* onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info) override;

    // The group the editor shows (0-based).
    std::int32_t getCurrentGroup() override;
    // The distinct groups of the active-groups list in list order, without
    // negative ones; empty without a list.
    void getActiveGroups(CArray<std::int32_t>& groups);
    // Selects a group: through the group parameter when there is one, else
    // kept here and announced.
    CError* setCurrentGroup(std::int32_t group);

    // The group an item text names: the integer after its last ";" minus
    // one; 0 without ";", -1 when the text there is no integer.
    static std::int32_t parseGroupNumber(const CString& text);
    // The text before the last ";" (the whole text without one).
    static CString getItemLabel(const CString& text);

    std::int32_t getLastGroup() const { return mLastGroup; }

private:
    // The group parameter while it is present and active, else null.
    CUIParam* findGroupParam();
    // "group-change" when the current group differs from the last one.
    CError* notifyGroupChange();

    CTarget<CValueList> mActiveGroupsList;
    CTarget<CAudioInterfaceClient> mInterfaceClient;
    std::int32_t mLastGroup = -1;
    std::int32_t mDefaultGroup = 0;
    std::int32_t mGroupParamId = 0;
};
