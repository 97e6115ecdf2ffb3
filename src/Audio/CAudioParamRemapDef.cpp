/*
 * Builds the remap definition's list of old-to-new parameter name pairs during initChilds, after
 * the base class has read its children. Attributes give at most one pair, and each "content" child
 * may give several. A malformed pair, or no pair at all, fails the initialisation with an error.
 */
#include "Audio/CAudioParamRemapDef.h"

#include "Core/CStringArray.h"

TRV_CLASS_INFO_BEGIN(CAudioParamRemapDef)
TRV_CLASS_INFO_END

void CAudioParamRemapDef::addPair(const CString& oldName, const CString& newName) {
    Pair* pair = remaps.addNew();
    pair->oldName = oldName;
    pair->newName = newName;
}

CError* CAudioParamRemapDef::initChilds() {
    TRV_CHECK_CTX(Super::initChilds(), getFullName());

    const CString& orig = getAttrStr("orig");
    const CString& renamed = getAttrStr("new");
    // The attribute pair is added only when both names are present, and it is not trimmed.
    if (!orig.isEmpty() && !renamed.isEmpty()) addPair(orig, renamed);

    CStringArray pieces;
    CStringArray parts;
    for (int c = 0; c < getChildCount(); ++c) {
        const CObject* child = getChild(c);
        if (child->getTag() != "content") continue;
        const CString& text = child->getAttrStr("value");
        if (text.isEmpty()) continue;
        // Any ";" makes ";" the separator. "a=b; c = d" gives the pieces "a=b" and " c = d".
        // Without one, blanks separate, so "a=b c=d" gives two pieces, and "a = b" does not form a
        // pair.
        const char32_t separator = text.findChar(U';') >= 0 ? U';' : U' ';
        CString::split(text, pieces, separator, true, true);
        for (int k = 0; k < pieces.count(); ++k) {
            CString::split(pieces[k], parts, U'=', true, true);
            // Each piece must split on "=" into exactly two parts. "a=b=c" gives three and fails
            // the whole definition, even when earlier pairs were already added.
            if (parts.count() != 2)
                return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioParamRemapDef_init_InvalidRemap Invalid remapping string '%1' defined.",
                                     text);
            addPair(parts[0].trimmed(), parts[1].trimmed());
        }
    }
    // Having no pair at all is an error.
    if (remaps.isEmpty())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioParamRemapDef_init_NoRemapsDefined No remappings defined.");
    return nullptr;
}
