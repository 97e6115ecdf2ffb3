#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "UI/CViewAppearance.h"
#include "UI/CViewAttrMorph.h"

class CViewCommand;
class CViewState;

// What a view keeps of its states, its commands and their animations. A
// view gets it on first need (an own colour state or image-set range,
// "has-view-states", or a state or command child) and owns it.
class CViewStateData {
public:
    // The three attribute morphs, in this order.
    enum MorphIndex { kMorphOpacity = 0, kMorphWidth = 1, kMorphHeight = 2, kMorphCount = 3 };

    CViewStateData();
    CViewStateData(const CViewStateData&) = delete;
    CViewStateData& operator=(const CViewStateData&) = delete;

    // Event name -> its commands in registration order, each once; no entry
    // holds an empty array.
    CMap<CString, CArray<CViewCommand*>> eventCommands;
    // The names of the states that are set (the value is always true).
    CMap<CString, bool> stateSet;
    // The view's own colour state and image-set range at its first pass.
    CViewAppearance base;
    // For every attribute some registered state names: the view's own value
    // as text when the state registered ("duration" and "morph-duration"
    // among them).
    CAttrMap defaults;
    std::uint8_t appearanceMorphRunning = 0;
    std::uint8_t attrMorphRunning = 0;
    // Painted, or left behind while a cross-fade runs.
    CViewAppearance shown;
    // Weight of the target while a cross-fade runs (0 to 1).
    double morphFraction = 0.0;
    CViewAppearance target;
    // The latest look asked for; the target once the running cross-fade ends.
    CViewAppearance next;
    double morphDuration = 0.0;   // seconds, of the latest request
    double morphStartTime = 0.0;  // seconds on the view's clock
    double morphEndTime = 0.0;
    CViewAttrMorph attrMorphs[kMorphCount];
    // State name -> the state child that declared it.
    CMap<CString, CViewState*> registeredStates;

    // Full name of the window whose "render" drives the animations while
    // the view listens to it (empty while it does not).
    CString renderSource;
    // Command runs of the view in progress, one inside the other.
    std::int32_t commandDepth = 0;
    // The nesting bound has been logged since the outermost run began.
    std::uint8_t nestingLogged = 0;
};
