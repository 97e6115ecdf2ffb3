#pragma once

#include <cstdint>

#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/CView.h"

class CAudioInterfaceClient;
class CReadOut;

// "ui:instance-preset-selector": shows the name of this instance's current
// program (the session bank's, as the registry named by "param-registry"
// reports it), steps to the previous or next program ("prev-preset",
// "next-preset": "set-current-program", wrapping at both ends) and renames
// the current program when the user edits the shown name (the readout's
// "text-changed": "rename-preset"). It changes nothing of its own: the new
// index and names come back with the next registry update. The readout
// named by "preset-name-readout" shows the part of the name after its
// first ":".
//
// A rename is sent only for a real change: the readout reports every edit
// that ends without Escape, and an unchanged name must not become an undo
// step. A blank name (empty or only spaces) is refused: an error window
// ("Program name") says so and the readout shows the name that stays.
//
// Attributes: "interface-client" and "preset-name-readout" (required),
// "param-registry" (without it nothing is ever sent). Events never return
// an error. Editor thread only.
class CInstancePresetSelector : public CView, public CParamInterfaceRegistryListener {
    TRV_OBJECT_CLASS(CInstancePresetSelector, CView)
public:
    static constexpr std::uint32_t kNotListening = 0xFFFFFFFFu;

    CInstancePresetSelector() = default;
    ~CInstancePresetSelector() override;

    // CView::init, the two references, and the readout's "text-changed".
    CError* init() override;
    // CView::initChilds, then the registry subscription.
    CError* initChilds() override;
    // Ends the subscription.
    void releaseLinks() override;

    void onRegistryListen() override;
    // The session bank's names and current program (the Factory ROM's list
    // is ignored); the readout follows.
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names,
                          std::int32_t current) override;

    virtual CError* onNextPreset();
    virtual CError* onPrevPreset();
    virtual CError* onTextChanged();

    std::uint32_t getRegistryListenId() const { return mRegistryListenId; }
    std::int32_t getCurrentIndex() const { return mCurrentIndex; }
    const CStringArray& getProgramNames() const { return mProgramNames; }

private:
    // The shown part of the current program's name ("" for an index out of
    // the list).
    CString currentDisplayName() const;
    CError* updateReadout();
    void step(std::int32_t delta);

    std::uint32_t mRegistryListenId = kNotListening;
    std::int32_t mCurrentIndex = -1;
    CTarget<CAudioInterfaceClient> mInterfaceClient;
    CTarget<CReadOut> mPresetNameReadout;
    CStringArray mProgramNames;
};
