/*
 * Sorts a definition's children into the flat lists after the base pass. Each direct child is
 * offered to collect. A "core:object" child that collect does not file is opened as a group, and
 * its children are offered with the group's name. resolveParamPath turns a relative parameter path
 * into a full name against a process path.
 */
#include "Audio/CAudioProcessDefBaseInit.h"

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"

TRV_CLASS_INFO_BEGIN(CAudioProcessDefBaseInit)
TRV_CLASS_INFO_END

CError* CAudioProcessDefBaseInit::initChilds() {
    TRV_CHECK_CTX(Super::initChilds(), getFullName());
    for (CObject* child : getChildren()) {
        // A child that collect files is never also opened as a group.
        if (collect(child, CString::emptyString)) continue;
        // A plain object is a group: its own children, one level deep.
        if (child->getTag() == "core:object") {
            const CString group = child->getName();
            for (CObject* grandchild : child->getChildren()) collect(grandchild, group);
        }
    }
    return nullptr;
}

bool CAudioProcessDefBaseInit::collect(CObject* child, const CString& group) {
    CString prefix(".");
    if (!group.isEmpty()) {
        prefix += group;
        prefix += ".";
    }
    const bool inGroup = !group.isEmpty();

    if (auto* allocDef = dynamic_cast<CAudioParamAllocDef*>(child)) {
        // Allocations and remaps inside a group are dropped. At top level, a later allocation with
        // the same index replaces the earlier one.
        if (!inGroup) paramAllocs[allocDef->index] = allocDef;
        return true;
    }
    if (auto* remapDef = dynamic_cast<CAudioParamRemapDef*>(child)) {
        if (!inGroup) remapDefs.add(remapDef);
        return true;
    }
    if (auto* storage = dynamic_cast<CAudioParamSharedStorage*>(child)) {
        SharedStorageEntry* entry = sharedStorages.addNew();
        entry->storage = storage;
        // For example, param "gain" in group "eq" gives ".eq.gain", and outside any group ".gain".
        entry->path = prefix + storage->getParamName();
        return true;
    }
    if (auto* filterDef = dynamic_cast<CAudioParamFilterDef*>(child)) {
        FilterEntry* entry = paramFilters.addNew();
        entry->filter = filterDef;
        // A filter gets only the group path, such as ".eq", not a parameter prefix.
        if (inGroup) entry->groupPath = CString(".") + group;
        return true;
    }
    if (auto* paramDef = dynamic_cast<CAudioParamDef*>(child)) {
        ParamEntry* entry = paramDefs.addNew();
        entry->param = paramDef;
        entry->path = prefix + paramDef->getName();
        return true;
    }
    return false;
}

CString CAudioProcessDefBaseInit::resolveParamPath(const CString& relative, const CString& base) {
    const int n = relative.length();
    // "/plugin.x" gives "plugin.x" whatever the base is.
    if (n > 0 && relative.charAt(0) == U'/') return relative.substring(1);
    CString result = base;
    int i = 0;
    for (; i < n && relative.charAt(i) == U'^'; ++i) {
        const int dot = result.findLast(".");
        // Once the base has no "." left, the next "^" empties it. "^^x" against "a.b" gives "a",
        // then "", then ".x".
        result = dot < 0 ? CString() : result.substring(0, dot);
    }
    // An empty path, or one made only of "^", returns the cut base with nothing appended.
    if (i == n) return result;
    if (relative.charAt(i) != U'.') result += ".";
    result += relative.substring(i);
    return result;
}
