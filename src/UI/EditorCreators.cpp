/*
 * Builds the editor's three creator tables as constant arrays of rows, each pairing an element tag
 * with a create function and a class-information initializer. A row made by creatorRow<T> uses T
 * for both. A row with a second type takes the class information of that second type, so the tag's
 * object binds only what that type binds, as with CWinDrag, whose header says it uses the frame's
 * class information. Several tags can share one class, for example "ui:view" and
 * "ui:multichange-display-item", or "ui:frame-base" and "ui:shadow". Each table ends with
 * TRV_CREATOR_END. The header declares the arrays without a bound, so a reader must walk each
 * table up to that end row.
 */
#include "UI/EditorCreators.h"

#include "Core/CObject.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynListPresets.h"
#include "UI/CDynListValueList.h"
#include "UI/CDynListWhatsNew.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CIntervalTimer.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CPluginControl.h"
#include "UI/CPresetManager.h"
#include "UI/CStateSwitch.h"
#include "UI/CStdEventBridge.h"
#include "UI/CStyle.h"
#include "UI/CTextView.h"
#include "UI/CUIParam.h"
#include "UI/CURLOpener.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CValueList.h"
#include "UI/CValueListAudio.h"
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
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CInstancePresetSelector.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CLevelMeterSimple.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSelectorFPS.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CStatusLineController.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace editor {
namespace {

// A tag that makes a plain CObject.
constexpr CCreatorTableEntry plainEditorRow(const char* tag) {
    // Fields in aggregate order: the tag, then CObject's creator and CObject's class-information
    // initializer. The tag's elements become plain objects whose attributes and children are kept
    // without any behaviour of their own.
    return CCreatorTableEntry{tag, &CObject::create, &CObject::initClassInfo};
}

}  // namespace

// Views, windows and the data objects beneath them. The four plain tags come first.
// CStdEventBridge, CViewState, CViewCommand and CViewColorSlot are paired with CObject, so they
// are created as their own classes but carry only CObject's bindings.
const CCreatorTableEntry kViewCreators[] = {
    plainEditorRow("ui:param-data"),
    plainEditorRow("ui:state-data"),
    plainEditorRow("ui:textview-p"),
    plainEditorRow("ui:textview-br"),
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

// Controls. CWinDrag is paired with CFrame while CWinErrorMessage keeps its own class information,
// which binds "copy-to-clipboard". A pairing like CWinDrag's would drop that binding. The same
// holds for CMouseMoveNotifier and the static views paired with CView.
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

// Resources, tagged without the "ui:" prefix, loaded lazily by their own classes.
const CCreatorTableEntry kResourceCreators[] = {
    creatorRow<CFontObject>("font"),
    creatorRow<CImageSetObject>("imageset"),
    TRV_CREATOR_END,
};

}  // namespace editor
