#include "Product/ProductCreators.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Processes/CModBypassDef.h"
#include "Audio/Processes/CModChorusDef.h"
#include "Audio/Processes/CModGainDef.h"
#include "Audio/Processes/CModMix2Def.h"
#include "Core/CAttrDoubler.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Core/CTimerQueued.h"
#include "UI/CIntervalTimer.h"
#include "UI/CStdEventBridge.h"

namespace product {
namespace {

// A tag that makes a plain CObject.
constexpr CCreatorTableEntry plainRow(const char* tag) {
    return CCreatorTableEntry{tag, &CObject::create, &CObject::initClassInfo};
}

const CCreatorTableEntry kCoreCreators[] = {
    creatorRow<CAttrDoubler>("core:attr-doubler"),
    plainRow("core:object"),
    creatorRow<CSharedAttribute>("core:shared-attribute"),
    creatorRow<CTimerQueued>("core:timer"),
    TRV_CREATOR_END,
};

const CCreatorTableEntry kAudioParamCreators[] = {
    creatorRow<CAudioParamConverterEnum>("audio:cvt-enum"),
    creatorRow<CAudioParamConverterFreq>("audio:cvt-freq"),
    creatorRow<CAudioParamConverterGain>("audio:cvt-gain"),
    creatorRow<CAudioParamConverterPercent>("audio:cvt-percent"),
    creatorRow<CAudioParamConverterReal>("audio:cvt-real"),
    creatorRow<CAudioParamConverterText>("audio:cvt-text"),
    creatorRow<CAudioParamConverterTime>("audio:cvt-time"),
    creatorRow<CAudioParamDef>("audio:param"),
    creatorRow<CAudioParamAllocDef>("audio:param-alloc"),
    creatorRow<CAudioParamCollector>("audio:param-collector"),
    creatorRow<CAudioParamRegistry>("audio:param-registry"),
    creatorRow<CAudioParamRemapDef>("audio:param-remap"),
    creatorRow<CAudioParamSharedStorage>("audio:param-shared-storage"),
    TRV_CREATOR_END,
};

const CCreatorTableEntry kAudioProcessCreators[] = {
    creatorRow<CAudioEnv>("audio:audio-env"),
    creatorRow<CModBypassDef>("audio:modBypass"),
    creatorRow<CModChorusDef>("audio:modChorus"),
    creatorRow<CModGainDef>("audio:modGain"),
    creatorRow<CModMix2Def>("audio:modMix2"),
    TRV_CREATOR_END,
};

const CCreatorTableEntry kFilterGenCreators[] = {
    TRV_CREATOR_END,
};

const CCreatorTableEntry kInterfaceCreators[] = {
    TRV_CREATOR_END,
};

const CCreatorTableEntry kViewCreators[] = {
    plainRow("ui:param-data"),
    plainRow("ui:state-data"),
    plainRow("ui:textview-p"),
    // The bridge owner of a user-interface tree binds nothing of its own.
    creatorRow<CStdEventBridge, CObject>("ui:ui-event-bridge"),
    TRV_CREATOR_END,
};

const CCreatorTableEntry kControlCreators[] = {
    creatorRow<CIntervalTimer>("ui:interval-timer"),
    TRV_CREATOR_END,
};

const CCreatorTableEntry kResourceCreators[] = {
    TRV_CREATOR_END,
};

}  // namespace

const CCreatorTableEntry* const kCreatorTables[kCreatorTableCount] = {
    kCoreCreators,     kAudioParamCreators, kAudioProcessCreators, kFilterGenCreators,
    kInterfaceCreators, kViewCreators,      kControlCreators,      kResourceCreators,
};

}  // namespace product
