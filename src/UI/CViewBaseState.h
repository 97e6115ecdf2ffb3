#pragma once

#include <cstdint>

#include "Core/CAttrMap.h"
#include "Core/CString.h"
#include "UI/CViewAppearance.h"
#include "UI/CViewAttrMorph.h"
#include "UI/CViewBasePlacement.h"
#include "UI/CViewStateData.h"

class CViewCommand;
class CViewState;

// The state base of every view: named states, the commands that the
// user-interface data attaches to the view's events, and the animations
// that carry a view from one look to the next.
//
// States. A "ui:view-state" child declares a state: the attributes it
// changes ("state-attrs") with their values, a "duration" for "opacity",
// "width" and "height" and a "morph-duration" for the look. Setting or
// clearing states recomputes the view's attributes from its own values
// (taken when the states registered) and every state that is set: the
// colour state and the image-set range cross-fade, the three numeric
// attributes move smoothly, every other attribute changes at once.
//
// Commands. A "ui:view-command" child names the event it answers
// ("on-event") and what it does; runCommand runs the commands of one event.
//
// Animations step on every "render" of the view's window (the object named
// by the root view's attribute "window") and end by running the commands of
// "state-ready". A view listens to one event of a window once: whatever of
// the view steps on frames (the state animations, the gradient, a control's
// own fade) shares one subscription with the handler "timer" while any of
// them needs it, and each frame steps each of them that does. Everything
// runs on the editor's main thread.
class CViewBaseState : public CViewBasePlacement {
    TRV_ABSTRACT_OBJECT_CLASS(CViewBaseState, CViewBasePlacement)
public:
    // Command runs of one view nested deeper than this (commands that run
    // events which run the same commands again) are refused.
    static constexpr std::int32_t kMaxCommandNesting = 16;

    CViewBaseState() = default;
    ~CViewBaseState() override;

    // Placement first; then the base look from the view's own "color-state"
    // and "image-set-range" (state data only when one of them or
    // "has-view-states" is given).
    CError* init() override;
    // The children (states and commands register), then the states apply.
    CError* initChilds() override;

    // ---- Virtual operations, in slot order ----
    // The view's clock in seconds; the base has none (0).
    virtual double getTime();
    // "set-state" / "unset-state": the argument "state" names the states.
    virtual CError* onSetState(CAttrMap& args);
    // "timer": one frame of the running animations. A frame that only other
    // holders of the render subscription asked for leaves the states alone.
    virtual CError* onTimer();
    virtual CError* onUnsetState(CAttrMap& args);

    // ---- States ----
    // Set or clear every state of a blank-separated list, then apply the
    // states. Nothing without state data or for an empty text.
    CError* setState(const CString& names, bool isImmediate);
    CError* unsetState(const CString& names, bool isImmediate);
    // Looks the whole text up as one name: clears it when set, else sets it
    // (as a list).
    CError* toggleState(const CString& name, bool isImmediate);
    // Recomputes the attributes from the defaults and the states that are
    // set (nothing before the view's third pass); isImmediate: no animation.
    CError* applyStates(bool isImmediate);
    // A state child registers (a later one of the same name replaces it);
    // the view's own values of the attributes it names become defaults.
    CError* registerViewState(const CString& name, CViewState* state);
    // Forgets the registration of the name; the state set and the defaults
    // stay.
    void removeViewState(const CString& name);
    // out := the attributes that the state sets, with its "duration" and
    // "morph-duration" as reals.
    CError* addViewState(CViewState* state, CAttrMap& out);
    bool isStateSet(const CString& name) const;

    // ---- Commands ----
    // Runs the commands registered under the event name, with the event's
    // arguments (null for an event without them).
    CError* runCommand(const CString& eventName, CAttrMap* args);
    // Appends the command to the event's list unless it is there (creates
    // the state data when needed).
    void addEventCommand(const CString& eventName, CViewCommand* command);
    // Removes the command from the event's list; an emptied list goes.
    void removeEventCommand(const CString& eventName, CViewCommand* command);

    // ---- Animations ----
    // Cross-fades to the look (after the running cross-fade, when one runs).
    CError* startAppearanceMorph(const CViewAppearance& target, double duration);
    void stepAppearanceMorph();
    // Moves one of the three numeric attributes to value over duration.
    CError* startAttrMorph(CViewAttrMorph& morph, const CString& name, const CString& value, double duration);
    CError* stepAttrMorphs();
    // One step of one morph; isRunning becomes true while it goes on.
    CError* stepAttrMorph(CViewAttrMorph& morph, bool& isRunning);

    // ---- Read access (painting, tests) ----
    // Null while the view has none.
    const CViewStateData* getStateData() const { return mStateData; }
    bool isAppearanceMorphRunning() const { return mStateData && mStateData->appearanceMorphRunning; }
    bool isAttrMorphRunning() const { return mStateData && mStateData->attrMorphRunning; }
    double getMorphFraction() const { return mStateData ? mStateData->morphFraction : 0.0; }
    const CViewAppearance* getShownAppearance() const { return mStateData ? &mStateData->shown : nullptr; }
    const CViewAppearance* getTargetAppearance() const { return mStateData ? &mStateData->target : nullptr; }

protected:
    // Holders of the view's subscription to its window's "render".
    static constexpr std::uint8_t kRenderForStates = 1;
    static constexpr std::uint8_t kRenderForGradient = 2;
    static constexpr std::uint8_t kRenderForControl = 4;  // a control's own animation
    // holder needs frames of the window of that full name (nothing for an
    // empty name); the view subscribes "timer" unless it listens already
    // (to another window: the subscription moves there).
    void holdRender(std::uint8_t holder, const CString& windowName);
    // holder needs no more frames; the subscription ends with its last holder.
    void releaseRender(std::uint8_t holder);
    bool holdsRender(std::uint8_t holder) const { return (mRenderHolders & holder) != 0; }

    // The object named by the root view's attribute "window", or null.
    CObject* findWindowObject();
    // runCommand for callers that go on using the view: viewGone becomes
    // true when an action destroyed it (the error, if any, is then framed
    // without the view's name, and nothing of the view may be used).
    CError* runCommandUntilGone(const CString& eventName, CAttrMap* args, bool& viewGone);

private:
    CViewStateData* ensureStateData();
    // Steps of runCommand (CViewBaseStateCommands.cpp).
    struct CommandRun;
    CError* runOneCommand(CommandRun& run, CViewCommand* command);
    CError* buildEventArgs(CommandRun& run, CViewCommand* command, CAttrMap& map);
    // While an animation runs, "timer" listens to the window's "render".
    void listenToRender();
    void stopListeningToRender();

    CViewStateData* mStateData = nullptr;  // owned
    CString mRenderWindow;                 // listened to while there are holders
    std::uint8_t mRenderHolders = 0;
};
