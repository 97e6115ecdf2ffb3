/*
 * Reads the filter type once in init and hands each generation to the first-order design, together
 * with the stored cutoff name.
 */
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"

#include "Audio/Filters/CFilterLPHP1Design.h"

TRV_CLASS_INFO_BEGIN(CAudioFilterLPHP1Gen)
TRV_CLASS_INFO_END

CError* CAudioFilterLPHP1Gen::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    mType = getAttrInt("type");
    // The error quotes the attribute as written rather than the parsed integer.
    if (!CFilterLPHP1Design::isValidType(mType))
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioFilterLPHP1Gen_init_InvalidType Invalid filter type '%1' specified.",
                             getAttrStr("type"));
    return nullptr;
}

void CAudioFilterLPHP1Gen::generate(CFilterList& list, const CFilterGenParams& params, CFilterContext* context,
                                    double sampleRate) const {
    // The member name is passed so that no string is built on each cutoff change.
    CFilterLPHP1Design::generate(list, params, context, sampleRate, mType, mFreqName);
}
