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
#include "UI/CColorSwatch.h"
#include "UI/CTextView.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CDynListPresets.h"
#include "UI/CPresetManager.h"
#include "UI/CDynListValueList.h"
#include "UI/CDynListWhatsNew.h"
#include "UI/CGlobalSettings.h"
#include "UI/CIntervalTimer.h"
#include "UI/CMinMax.h"
#include "UI/CStyle.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CPluginControl.h"
#include "UI/CStateSwitch.h"
#include "UI/CStdEventBridge.h"
#include "UI/CUIParam.h"
#include "UI/CURLOpener.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CValueListAudio.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewColorSlot.h"
#include "UI/CViewCommand.h"
#include "UI/CViewState.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CInstancePresetSelector.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CSelectorFPS.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/CLevelMeterListener.h"
#include "UI/Controls/CLevelMeterSimple.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CStatusLineController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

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

const CCreatorTableEntry kFilterGenCreators[] = {
    creatorRow<CAudioFilterGenArray>("audio:fltgen-array"),
    creatorRow<CAudioFilterGenArrayItem>("audio:fltgen-array-item"),
    creatorRow<CAudioFilterBypassGen>("audio:fltgen-bypass"),
    creatorRow<CAudioFilterLPHP1Gen>("audio:fltgen-lphp1"),
    creatorRow<CAudioFilterSerialGen>("audio:fltgen-serial"),
    creatorRow<CAudioFilterSerialGenItem>("audio:fltgen-serial-item"),
    TRV_CREATOR_END,
};

const CCreatorTableEntry kInterfaceCreators[] = {
    creatorRow<CParamInterfaceBaseConnectorUni>("other:param-interface-base-connector-uni"),
    creatorRow<CParamInterfaceClientConnectorUni>("other:param-interface-client-connector-uni"),
    creatorRow<CAudioInterfaceBase>("audio:interface-base"),
    creatorRow<CAudioInterfaceClient>("audio:interface-client"),
    TRV_CREATOR_END,
};

const CCreatorTableEntry kViewCreators[] = {
    plainRow("ui:param-data"),
    plainRow("ui:state-data"),
    plainRow("ui:textview-p"),
    plainRow("ui:textview-br"),
    // The bridge owner of a user-interface tree binds nothing of its own.
    creatorRow<CStdEventBridge, CObject>("ui:ui-event-bridge"),
    creatorRow<CColorSwatch>("ui:color-swatch"),
    creatorRow<CDynamicColor>("ui:dynamic-color"),
    creatorRow<CDynamicPalette>("ui:dynamic-palette"),
    creatorRow<CGlobalSettings>("ui:global-settings"),
    creatorRow<CMinMax>("ui:min-max"),
    creatorRow<CParamBridge>("ui:param-bridge"),
    creatorRow<CParamGroupSelector>("ui:param-group-selector"),
    creatorRow<CStateSwitch>("ui:state-switch"),
    creatorRow<CStyle>("ui:style"),
    creatorRow<CUIParam>("ui:ui-param"),
    creatorRow<CUpdateTimer>("ui:update-timer"),
    creatorRow<CUpdateTimerGroup>("ui:update-timer-group"),
    creatorRow<CValueList>("ui:value-list-manual"),
    creatorRow<CValueListAudio>("ui:value-list"),
    creatorRow<CDynListValueList>("ui:dynlist-value-list"),
    creatorRow<CDynListWhatsNew>("ui:dynlist-whats-new"),
    creatorRow<CDynListPresets>("ui:dynlist-presets"),
    creatorRow<CVizExchange>("ui:viz-exchange"),
    creatorRow<CWindowSharedData>("ui:window-shared-data"),
    creatorRow<CWindowRenderer>("ui:window-renderer"),
    creatorRow<CWindowOpener>("ui:window-opener"),
    creatorRow<CWindowCloser>("ui:window-closer"),
    creatorRow<CView>("ui:view"),
    creatorRow<CView>("ui:multichange-display-item"),
    creatorRow<CTextView>("ui:textview"),
    // States, commands and colour slots of views bind nothing of their own.
    creatorRow<CViewState, CObject>("ui:view-state"),
    creatorRow<CViewCommand, CObject>("ui:view-command"),
    creatorRow<CViewColorSlot, CObject>("ui:view-color-slot"),
    TRV_CREATOR_END,
};

const CCreatorTableEntry kControlCreators[] = {
    creatorRow<CIntervalTimer>("ui:interval-timer"),
    creatorRow<CURLOpener>("ui:url-opener"),
    creatorRow<CParamGroupController>("ui:param-group-controller"),
    creatorRow<CUIParamController>("ui:ui-param-controller"),
    creatorRow<CReadOut>("ui:readout"),
    creatorRow<CFrame>("ui:frame-base"),
    creatorRow<CFrame>("ui:shadow"),
    creatorRow<CStatusLineController, CFrame>("ui:status-line-controller"),
    creatorRow<CMultiChangeDisplay>("ui:multichange-display"),
    creatorRow<CButton>("ui:button-base"),
    creatorRow<CWinDrag, CFrame>("ui:window-drag"),
    creatorRow<CWinErrorMessage>("ui:win-error-message"),
    creatorRow<CPresetManager>("ui:preset-manager"),
    creatorRow<CMouseMoveNotifier, CView>("ui:mouse-move-notifier"),
    creatorRow<CScrollerBar>("ui:scroller-bar"),
    creatorRow<CSimpleSlider>("ui:simple-slider"),
    creatorRow<CKnob>("ui:knob"),
    creatorRow<CKnobLabels>("ui:knob-labels"),
    // The static views bind nothing of their own.
    creatorRow<CPicture, CView>("ui:picture"),
    creatorRow<CCaption>("ui:caption"),
    creatorRow<CColorFill, CView>("ui:color-fill"),
    creatorRow<CGradientBase, CView>("ui:gradient-base"),
    creatorRow<CSpotlightBase, CView>("ui:spotlight-base"),
    creatorRow<CReadOutAlt>("ui:readout-alt"),
    creatorRow<CLevelMeterListener>("ui:level-meter-listener"),
    creatorRow<CLevelMeterSimple>("ui:level-meter-simple"),
    creatorRow<CSelectorFPS>("ui:selector-fps"),
    creatorRow<CSelectorScale>("ui:selector-scale"),
    creatorRow<CPluginControl>("ui:plugin-control"),
    creatorRow<CButtonAB>("ui:button-ab"),
    creatorRow<CInstancePresetSelector>("ui:instance-preset-selector"),
    creatorRow<CHistory>("ui:history"),
    creatorRow<CColorPicker>("ui:color-picker"),
    creatorRow<CLastCheckDate>("ui:last-check-date"),
    creatorRow<CQuickPresetSelector>("ui:quick-preset-selector"),
    TRV_CREATOR_END,
};

const CCreatorTableEntry kResourceCreators[] = {
    creatorRow<CFontObject>("font"),
    creatorRow<CImageSetObject>("imageset"),
    TRV_CREATOR_END,
};

}  // namespace

const CCreatorTableEntry* const kCreatorTables[kCreatorTableCount] = {
    kCoreCreators,     kAudioParamCreators, kAudioProcessCreators, kFilterGenCreators,
    kInterfaceCreators, kViewCreators,      kControlCreators,      kResourceCreators,
};

}  // namespace product
