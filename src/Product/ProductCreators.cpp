/*
 * Builds the product's creator tables, arrays of CCreatorTableEntry rows that, as plainRow shows,
 * pair a string tag with a create function and a class-info initializer. Rows are grouped by area
 * into arrays in an anonymous namespace, each closed by TRV_CREATOR_END. kCreatorTables then
 * gathers these with the editor's view, control and resource tables into one fixed array of
 * kCreatorTableCount pointers, the only name this file exposes.
 */
#include "Product/ProductCreators.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Filters/CAudioFilterBypassGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSoloDef.h"
#include "Audio/ParamFilters/CAudioParamFilterCompareDef.h"
#include "Audio/Processes/CModBypassDef.h"
#include "Audio/Processes/CModChorusDef.h"
#include "Audio/Processes/CModDualMonoDef.h"
#include "Audio/Processes/CModFilterIIRDef.h"
#include "Audio/Processes/CModGainDef.h"
#include "Audio/Processes/CModMeterDef.h"
#include "Audio/Processes/CModMix2Def.h"
#include "Audio/Processes/CModNodeDef.h"
#include "Audio/Processes/CModOutputDef.h"
#include "Core/CAttrDoubler.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Core/CTimerQueued.h"
#include "Other/CParamInterfaceUni.h"
#include "UI/EditorCreators.h"

namespace product {
namespace {

// A tag that makes a plain CObject.
constexpr CCreatorTableEntry plainRow(const char* tag) {
    // Brace initialization is by position, so the three values must follow CCreatorTableEntry's
    // member order; constexpr lets the tables below be built at compile time.
    return CCreatorTableEntry{tag, &CObject::create, &CObject::initClassInfo};
}

// Each table ends with TRV_CREATOR_END: once placed in kCreatorTables only a pointer remains, the
// array length is lost, and that row is the only end marker.
const CCreatorTableEntry kCoreCreators[] = {
    creatorRow<CAttrDoubler>("core:attr-doubler"),
    plainRow("core:object"),
    creatorRow<CSharedAttribute>("core:shared-attribute"),
    creatorRow<CTimerQueued>("core:timer"),
    TRV_CREATOR_END,
};

// The tag is the only link between a name and a class here, and rows are not sorted by tag
// (audio:cctable follows audio:ext-param-list), so code reading a table should not rely on order.
const CCreatorTableEntry kAudioParamCreators[] = {
    creatorRow<CAudioParamConverterEnum>("audio:cvt-enum"),
    creatorRow<CAudioParamConverterFreq>("audio:cvt-freq"),
    creatorRow<CAudioParamConverterGain>("audio:cvt-gain"),
    creatorRow<CAudioParamConverterPercent>("audio:cvt-percent"),
    creatorRow<CAudioParamConverterReal>("audio:cvt-real"),
    creatorRow<CAudioParamConverterText>("audio:cvt-text"),
    creatorRow<CAudioParamConverterTime>("audio:cvt-time"),
    creatorRow<CAudioExtParam>("audio:ext-param"),
    creatorRow<CAudioExtParamList>("audio:ext-param-list"),
    creatorRow<CAudioCCTable>("audio:cctable"),
    creatorRow<CAudioParamDef>("audio:param"),
    creatorRow<CAudioParamAllocDef>("audio:param-alloc"),
    creatorRow<CAudioParamCollector>("audio:param-collector"),
    creatorRow<CAudioParamFilterBypassGroupSoloDef>("audio:param-filter-bypass-group-solo"),
    creatorRow<CAudioParamFilterCompareDef>("audio:param-filter-compare"),
    creatorRow<CAudioParamRegistry>("audio:param-registry"),
    creatorRow<CAudioParamRemapDef>("audio:param-remap"),
    creatorRow<CAudioParamSharedStorage>("audio:param-shared-storage"),
    TRV_CREATOR_END,
};

// CAudioEnv sits here under audio:audio-env among the process definitions; the table a row lives
// in does not change its tag.
const CCreatorTableEntry kAudioProcessCreators[] = {
    creatorRow<CAudioEnv>("audio:audio-env"),
    creatorRow<CModBypassDef>("audio:modBypass"),
    creatorRow<CModChorusDef>("audio:modChorus"),
    creatorRow<CModDualMonoDef>("audio:modDualMono"),
    creatorRow<CModFilterIIRDef>("audio:modFilterIIR"),
    creatorRow<CModGainDef>("audio:modGain"),
    creatorRow<CModMeterDef>("audio:modMeter"),
    creatorRow<CModMix2Def>("audio:modMix2"),
    creatorRow<CModNodeDef>("audio:modNode"),
    creatorRow<CModOutputDef>("audio:modOutput"),
    creatorRow<CAudioProcessBypassStateDef>("audio:process-bypass-state"),
    creatorRow<CAudioProcessDef>("audio:process-def"),
    creatorRow<CAudioProcessLinkDef>("audio:process-link"),
    creatorRow<CAudioVizCollector>("audio:viz-collector"),
    TRV_CREATOR_END,
};

// The Item classes have no include line of their own; they come in through the included
// filter-generator headers.
const CCreatorTableEntry kFilterGenCreators[] = {
    creatorRow<CAudioFilterGenArray>("audio:fltgen-array"),
    creatorRow<CAudioFilterGenArrayItem>("audio:fltgen-array-item"),
    creatorRow<CAudioFilterBypassGen>("audio:fltgen-bypass"),
    creatorRow<CAudioFilterLPHP1Gen>("audio:fltgen-lphp1"),
    creatorRow<CAudioFilterSerialGen>("audio:fltgen-serial"),
    creatorRow<CAudioFilterSerialGenItem>("audio:fltgen-serial-item"),
    TRV_CREATOR_END,
};

// Tags here mix the other: and audio: prefixes; in this table the prefix follows the class's
// include directory, not the table.
const CCreatorTableEntry kInterfaceCreators[] = {
    creatorRow<CParamInterfaceBaseConnectorUni>("other:param-interface-base-connector-uni"),
    creatorRow<CParamInterfaceClientConnectorUni>("other:param-interface-client-connector-uni"),
    creatorRow<CAudioInterfaceBase>("audio:interface-base"),
    creatorRow<CAudioInterfaceClient>("audio:interface-client"),
    TRV_CREATOR_END,
};

}  // namespace

// The size is fixed by kCreatorTableCount: with fewer initializers the remaining pointers would be
// null, and with more the file fails to compile. The three editor tables come from
// UI/EditorCreators.h.
const CCreatorTableEntry* const kCreatorTables[kCreatorTableCount] = {
    kCoreCreators,     kAudioParamCreators, kAudioProcessCreators, kFilterGenCreators,
    kInterfaceCreators, editor::kViewCreators, editor::kControlCreators, editor::kResourceCreators,
};

}  // namespace product
