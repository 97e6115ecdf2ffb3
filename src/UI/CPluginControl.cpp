/*
 * Keeps the audio side's default preset equal to the stored "default-preset" item and sends the
 * plug-in-level preset actions through the interface client. init resolves the client, reads the
 * stored preset and then subscribes to the registry. initChilds attaches the item listener, whose
 * onUpdate only posts "default-preset-update", so the reread runs on the control's own thread.
 * mRegistryListenId is the shared gate: while it is kNotListening, onRegistryListen and every
 * action send nothing. releaseLinks detaches the listener, ends the subscription and drops the
 * client, in that order.
 */
#include "UI/CPluginControl.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioPreset.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"

// The three actions and the bridged update each map an event name to a handler that takes no
// arguments.
TRV_CLASS_INFO_BEGIN(CPluginControl)
    TRV_BIND_EVENT("on-ab", onOnAb);
    TRV_BIND_EVENT("on-copy", onOnCopy);
    TRV_BIND_EVENT("on-reset", onOnReset);
    TRV_BIND_EVENT("default-preset-update", onDefaultPresetUpdate);
TRV_CLASS_INFO_END

namespace {

// The item name both read here and watched by the listener.
const char* const kDefaultPresetItem = "default-preset";

}  // namespace

// The posted map stays empty: the handler rereads the item itself rather than taking anything from
// the update.
void CPluginControlDefPresetListener::onUpdate(const CUpdateInfo*) {
    // Runs on the writing thread under the store's notifier lock: only
    // hand the work to the control's thread.
    CAttrMap args;
    owner->postBridgedEvent(owner->getFullName(), CString("default-preset-update"), args);
}

// The listener gets this control as its owner but is attached only in initChilds.
CPluginControl::CPluginControl() : mDefPresetListener(this) {}

// Detaching in the body runs before the members are destroyed, so no update can reach a control
// that is being taken apart.
CPluginControl::~CPluginControl() { mDefPresetListener.detach(); }

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

CError* CPluginControl::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    // The client target is named by the attribute "interface-client" and is marked required.
    mInterfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    mInterfaceClient.isRequired = true;
    mIsGlobalData = getAttrBool("is-global-data");
    // A fresh empty preset means getDefaultPreset is not null even when nothing is stored. The
    // loaded flag stays false so onRegistryListen does not send that empty preset.
    mDefaultPreset.reset(ownedCreate<CAudioPreset>());
    mIsDefaultPresetLoaded = false;
    // Read before the subscription below, so onRegistryListen already has the stored preset to
    // send.
    loadDefaultPreset();
    const CString& registry = getAttrStr("param-registry");
    if (!registry.isEmpty()) {
        // Without a client (logged by the reference) nothing is subscribed.
        if (CAudioInterfaceClient* client = mInterfaceClient.resolve())
            client->listenRegistry(registry, this, &mRegistryListenId);
    }
    return nullptr;
}

CError* CPluginControl::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    // With no store, no listener is attached and the default preset is read only at init and
    // before a reset.
    if (CAppData* items = store()) mDefPresetListener.attachItem(items, CString(kDefaultPresetItem));
    return nullptr;
}

void CPluginControl::releaseLinks() {
    // The listener goes first, so no further update is posted while the subscription ends. The id
    // is reset even when the client no longer resolves, which turns every later action into a
    // no-op.
    mDefPresetListener.detach();
    if (mRegistryListenId != kNotListening) {
        if (CAudioInterfaceClient* client = mInterfaceClient.resolve()) client->unlistenRegistry(mRegistryListenId);
        mRegistryListenId = kNotListening;
    }
    mInterfaceClient.reset();
    CObject::releaseLinks();
}

CAppData* CPluginControl::store() const {
    // This is the same choice of store that the preset manager makes with "is-global-data", so
    // both read and write the same item.
    return mIsGlobalData ? CAppData::globalStore() : CAppData::localStore();
}

CAudioInterfaceClient* CPluginControl::subscribedClient() {
    // Both the subscription and a client that still resolves are needed before anything is sent.
    if (mRegistryListenId == kNotListening) return nullptr;
    return mInterfaceClient.resolve();
}

// ---------------------------------------------------------------------------
// Default preset
// ---------------------------------------------------------------------------

bool CPluginControl::loadDefaultPreset() {
    CAppData* items = store();
    if (!items) return false;
    CByteBuffer bytes;
    items->read(CString(kDefaultPresetItem), bytes, CAppData::kChunkPreset, false);
    // A missing item, or a store that yields nothing, returns false and leaves both the preset and
    // the loaded flag unchanged.
    if (bytes.size() == 0) return false;
    CMemoryReader reader(bytes);
    // The preset is loaded into a separate object, so a read that fails midway leaves
    // mDefaultPreset as it was.
    COwnedPtr<CAudioPreset> loaded(ownedCreate<CAudioPreset>());
    if (CError* error = loaded->load(reader)) {
        // Outside data: the preset passed on before stays.
        CError::logAndDestroy(CError::chain(error, __FILE__, __LINE__, getFullName(),
                                            "@trvstr_CPluginControl_loadDefaultPreset_Damaged The stored default "
                                            "preset cannot be read; the previous one stays."));
        return false;
    }
    // The cast is a move: the owned pointer takes the new preset and frees the previous one.
    mDefaultPreset = static_cast<COwnedPtr<CAudioPreset>&&>(loaded);
    mIsDefaultPresetLoaded = true;
    return true;
}

void CPluginControl::onRegistryListen() {
    // Nothing is sent before a preset has been read or outside a subscription.
    if (mRegistryListenId == kNotListening || !mIsDefaultPresetLoaded) return;
    if (CAudioInterfaceClient* client = mInterfaceClient.resolve())
        client->setDefaultPreset(mRegistryListenId, *mDefaultPreset);
}

CError* CPluginControl::onDefaultPresetUpdate() {
    // Only a preset that was read anew goes out again.
    if (loadDefaultPreset()) onRegistryListen();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------

CError* CPluginControl::onOnAb() {
    // Without a subscription the action sends nothing and still returns null.
    if (CAudioInterfaceClient* client = subscribedClient()) client->exchangeShadowPreset(mRegistryListenId);
    return nullptr;
}

CError* CPluginControl::onOnCopy() {
    if (CAudioInterfaceClient* client = subscribedClient()) client->updateShadowPreset(mRegistryListenId);
    return nullptr;
}

CError* CPluginControl::onOnReset() {
    CAudioInterfaceClient* client = subscribedClient();
    if (!client) return nullptr;
    // A default preset another process stored since it was read goes out
    // first, so that the reset gives the one stored now.
    CAppData* items = store();
    if (items && items->refreshItem(CString(kDefaultPresetItem))) onDefaultPresetUpdate();
    // The activation goes out even when the reread failed; the audio side then uses the default
    // preset it received last.
    client->activateDefaultPreset(mRegistryListenId);
    return nullptr;
}
