#pragma once

#include <cstdint>

#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Core/CTarget.h"

class CAudioInterfaceClient;
class CParamBridge;
class CParamGroupSelector;

// "ui:param-group-controller": copies the values of a set of parameters from
// one audio group into the group the editor shows ("copy-group-from", whose
// "text" names the source like an item of a group list: a label, ";" and
// the 1-based group number), or resets the shown group to its defaults
// ("reset-group"), each as one undo step titled after the groups:
//   "Group 3 to 1 copy" (+ " (<title>)" with a "title"),
//   "<title> (1) reset", or "Group 1 reset" without a title.
//
// The parameters are the bridges that the children name: a child with
// "bridge" (a path from that child), or with "object" naming another
// group controller whose bridges, as they are at that moment, are taken
// too. Built once in the third pass, released with the links.
//
// The current group comes from the selector "group-selector", the audio
// side is reached through "interface-client"; without either an action
// does nothing and opens no transaction. Editor thread only.
class CParamGroupController : public CObject {
    TRV_OBJECT_CLASS(CParamGroupController, CObject)
public:
    CParamGroupController() = default;

    // CObject::initChilds, then the targets and the bridge list.
    CError* initChilds() override;
    // The bridge list goes, then CObject::releaseLinks.
    void releaseLinks() override;

    virtual CError* onCopyGroupFrom(CAttrMap& args);
    // Bound so that the controller can follow the selector; nothing to do.
    virtual CError* onGroupChange(CAttrMap& args);
    virtual CError* onResetGroup();

    // The bridges in list order: absolute paths, resolved at each action.
    const COwnedArray<CTarget<CParamBridge>>& getBridgeTargets() const { return mBridges; }

private:
    void addBridgeTarget(const CString& absolutePath);

    COwnedArray<CTarget<CParamBridge>> mBridges;
    CTarget<CParamGroupSelector> mGroupSelector;
    CTarget<CAudioInterfaceClient> mInterfaceClient;
};
