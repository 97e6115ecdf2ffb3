/*
 * Rebuilds the version history from the shared object's children on each request, ignoring the
 * list id. Matching children become headed sections, and the values of their grandchildren become
 * marked lines.
 */
#include "UI/CDynListWhatsNew.h"

#include "Core/CStringArray.h"
#include "Core/CSystem.h"
#include "UI/CValueList.h"

TRV_CLASS_INFO_BEGIN(CDynListWhatsNew)
TRV_CLASS_INFO_END

void CDynListWhatsNew::getItemTexts(std::int32_t, CStringArray& texts) {
    // The history replaces texts rather than being appended to it.
    texts.clear();
    const CObject* shared = CObject::getSharedObject();
    if (!shared) return;
    const CArray<CObject*>& versions = shared->getChildren();
    for (int c = 0; c < versions.count(); ++c) {
        const CObject* version = versions[c];
        if (!CSystem::matchWildcard(version->getName(), "whatsnew*")) continue;
        // c is the child index, not a count of matches, so a first matching version that is not
        // child 0 still gets a separator before it.
        if (c != 0) texts.addCopy(CValueList::kSeparatorLine);
        texts.addCopy(CString("[B]Version ") + version->getAttrStr("version") + ", " + version->getAttrStr("date") +
                      "[/B]");
        for (const CObject* group : version->getChildren())
            for (const CObject* entry : group->getChildren())
                texts.addCopy(CString("[IMG=is.button#DynListCircle:ListItemMarker] ") + entry->getAttrStr("value"));
    }
}
