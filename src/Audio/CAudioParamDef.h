#pragma once

#include <cstdint>

#include "Audio/CAudioParamInfo.h"
#include "Core/CObject.h"

class CAudioParamStorage;

// A parameter definition of the shared data set ("audio:param"): declares one
// parameter of an audio process and compiles its attributes, once, in its
// first initialisation pass, into the description it embeds. Live parameters
// point to that description; nothing in the definition changes afterwards.
//
// Attributes: "element-size" (>= 1; 1 for text and raw data), "data-type"
// ("string", "raw", anything else floats), "is-single-group",
// "is-single-element", "is-persistent", "is-storable", "is-global" (a
// persistent parameter is never storable, and persistent or storable
// parameters are always global), "visual-name", "param-registry",
// "converter", "converter2" ... (one per component), "min-values",
// "max-values" (display units, blank-separated per component),
// "state-names", "switch-values", "switch-names" (comma-separated; only the
// first entry is matched) and "def-values" (groups split by ";", elements
// by ",", components by single blanks: "1 2,3 4;5 6,7 8").
class CAudioParamDef : public CObject {
    TRV_OBJECT_CLASS(CAudioParamDef, CObject)

public:
    // First pass: builds the description.
    CError* init() override;

    // Fills a description's empty default storage from a "def-values" text:
    // takes the description's format, converts each token with its
    // component's converter (clamped; a switch name gives the switch value;
    // text data makes a text item of the token, raw data an empty raw item)
    // and, at the end of the text, captures the default values from group 0.
    // A failure leaves the groups parsed so far.
    static CError* parseDefValues(CAudioParamStorage& storage, const CString& text, const CAudioParamInfo& info);
    // Converts one token and stores it at element e, position k of group g
    // (the group or element is added when it is the next one); false when
    // the token does not convert or k is not a position of the element.
    static bool parseDefValue(CAudioParamStorage& storage, const CString& token, std::int32_t g, std::int32_t e,
                              std::int32_t k, const CAudioParamInfo& info);

    // The description that live parameters of this definition point to.
    CAudioParamInfo info;

private:
    // Reads "switch-values" and "switch-names" into the description.
    void readSwitches();
};
