/*
 * Ties a preset-name readout to one program list on the audio side. initChilds subscribes to the
 * registry named by "param-registry", and onRegistryUpdate keeps the non-factory names and the
 * current index and rewrites the readout's title. The next and previous events ask the client for
 * a neighbouring program, and a finished edit of the title becomes a rename. The subscription id
 * also acts as a gate: stepping and renaming do nothing while it is kNotListening. releaseLinks
 * ends the subscription before it drops both references.
 */
#include "UI/Controls/CInstancePresetSelector.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "UI/CDynListPresets.h"
#include "UI/CTextMarkup.h"
#include "UI/Controls/CReadOut.h"

TRV_CLASS_INFO_BEGIN(CInstancePresetSelector)
    TRV_BIND_EVENT("next-preset", onNextPreset);
    TRV_BIND_EVENT("prev-preset", onPrevPreset);
    TRV_BIND_EVENT("text-changed", onTextChanged);
TRV_CLASS_INFO_END

CInstancePresetSelector::~CInstancePresetSelector() = default;

CError* CInstancePresetSelector::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    mInterfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    mInterfaceClient.isRequired = true;
    mPresetNameReadout.init(this, CString::emptyString, CString::emptyString, nullptr,
                            CString("preset-name-readout"));
    mPresetNameReadout.isRequired = true;
    // The readout's own "text-changed" is raised on this view, where it reaches onTextChanged.
    mPresetNameReadout.listen(CString("text-changed"), CString("text-changed"));
    return nullptr;
}

CError* CInstancePresetSelector::initChilds() {
    TRV_CHECK_CTX(CView::initChilds(), getFullName());
    const CString& registry = getAttrStr("param-registry");
    // Without "param-registry" no subscription is made, so stepping and renaming stay idle.
    if (!registry.isEmpty()) {
        if (CAudioInterfaceClient* client = mInterfaceClient.resolve())
            client->listenRegistry(registry, this, &mRegistryListenId);
    }
    return nullptr;
}

void CInstancePresetSelector::releaseLinks() {
    // The registry must be unlistened before the client reference is reset, because ending the
    // subscription needs the client.
    if (mRegistryListenId != kNotListening) {
        if (CAudioInterfaceClient* client = mInterfaceClient.resolve()) client->unlistenRegistry(mRegistryListenId);
        mRegistryListenId = kNotListening;
    }
    mInterfaceClient.reset();
    mPresetNameReadout.reset();
    CView::releaseLinks();
}

// ---- Registry ----

void CInstancePresetSelector::onRegistryListen() {}

void CInstancePresetSelector::onRegistryUpdate(bool factory, const CString&, const CStringArray& names,
                                               std::int32_t current) {
    // Factory updates are ignored, so the stored names and index always belong to the non-factory
    // list.
    if (factory) return;
    mProgramNames = names;
    mCurrentIndex = current;
    CError::logAndDestroy(updateReadout());
}

CString CInstancePresetSelector::currentDisplayName() const {
    // An index outside the stored names shows an empty title.
    if (mCurrentIndex < 0 || mCurrentIndex >= mProgramNames.count()) return CString();
    const CString* name = mProgramNames.at(mCurrentIndex);
    if (!name) return CString();
    return CDynListPresets::presetDisplayName(*name);
}

CError* CInstancePresetSelector::updateReadout() {
    CReadOut* readout = mPresetNameReadout.resolve();
    if (!readout) return nullptr;
    // Preset names are the user's text: shown as they are, markup included.
    TRV_CHECK_CTX(readout->setAttributeRaw(CString("title"), currentDisplayName(), true), getFullName());
    return nullptr;
}

// ---- Stepping ----

void CInstancePresetSelector::step(std::int32_t delta) {
    const std::int32_t count = mProgramNames.count();
    if (mRegistryListenId == kNotListening || count == 0) return;
    // Wraps at both ends; e.g. with 5 programs, stepping back from 0 gives 4 and stepping forward
    // from 4 gives 0.
    std::int32_t target = mCurrentIndex + delta;
    if (target < 0) target = count - 1;
    if (target >= count) target = 0;
    // Only a request is sent; mCurrentIndex and the readout change when the next registry update
    // arrives.
    if (CAudioInterfaceClient* client = mInterfaceClient.resolve()) client->setCurrentProgram(mRegistryListenId, target);
}

CError* CInstancePresetSelector::onNextPreset() {
    step(1);
    return nullptr;
}

CError* CInstancePresetSelector::onPrevPreset() {
    step(-1);
    return nullptr;
}

// ---- Renaming ----

CError* CInstancePresetSelector::onTextChanged() {
    CReadOut* readout = mPresetNameReadout.resolve();
    // A rename needs a readout, a subscription and a current program within the stored names.
    if (!readout || mRegistryListenId == kNotListening || mCurrentIndex < 0 ||
        mCurrentIndex >= mProgramNames.count())
        return nullptr;
    const CString name = readout->getAttrStr("title");
    // Every edit that ends without Escape arrives here: only a new name
    // that is not blank is a rename. A blank one is refused with a word,
    // and the readout shows the name that stays.
    if (name.trimmed().isEmpty()) {
        // The readout is first set back to the current name, then the message is shown.
        CError::logAndDestroy(updateReadout());
        const CString message = CString("A program name cannot be blank;[BR]the name stays \"") +
                                CTextMarkup::plainText(currentDisplayName()) + "\".";
        if (CView* root = getRootView()) root->openErrorWindow(message, CString("Program name"), false);
        return nullptr;
    }
    // The typed name is compared with the display name, so an unchanged title sends nothing.
    if (name == currentDisplayName()) return nullptr;
    if (CAudioInterfaceClient* client = mInterfaceClient.resolve())
        client->renamePreset(mRegistryListenId, mCurrentIndex, name);
    return nullptr;
}
