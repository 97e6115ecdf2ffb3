#pragma once

#include <cstdint>

#include "Core/CAppData.h"
#include "Core/COwnedPtr.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"

class CAudioInterfaceClient;
class CAudioPreset;
class CPluginControl;

// Follows the stored default preset: a write of the item, on whatever
// thread, has the control reread it on its own thread (the event
// "default-preset-update" through its event bridge).
class CPluginControlDefPresetListener : public CAppDataListener<CPluginControl> {
public:
    using CAppDataListener::CAppDataListener;
    ~CPluginControlDefPresetListener() override { detach(); }
    void onUpdate(const CUpdateInfo* info) override;
};

// "ui:plugin-control": the invisible owner of the plug-in-level preset
// actions of an editor. Every action is one message of the interface client
// to the registry named by "param-registry"; the audio side does the work:
//
//   "on-ab"     "exchange-shadow-preset"   swap the current state (values
//                                          and undo history) with state B
//   "on-copy"   "update-shadow-preset"     copy the current state to B
//   "on-reset"  "activate-default-preset"  reset to the default preset
//
// It also keeps the audio side's default preset equal to the stored one:
// the item "default-preset" (chunk "aprs") of the global store with
// "is-global-data", else of the product store (the store the preset
// manager writes it to). The stored preset is sent once when the
// subscription is made and again after every write of the item, and before
// a reset when another process has written it since. An item
// that does not read as a preset is logged and ignored: the preset sent
// before stays.
//
// Attributes: "interface-client" (required), "param-registry" (full name
// of the registry; without it no action sends anything), "is-global-data".
// Actions never return an error. Editor thread only, except the item
// listener.
class CPluginControl : public CObject, public CParamInterfaceRegistryListener {
    TRV_OBJECT_CLASS(CPluginControl, CObject)

public:
    static constexpr std::uint32_t kNotListening = 0xFFFFFFFFu;

    CPluginControl();
    ~CPluginControl() override;

    // CObject::init, the client reference, the stored default preset, then
    // the registry subscription (which sends the preset at once).
    CError* init() override;
    // CObject::initChilds, then the item listener.
    CError* initChilds() override;
    // Detaches the listener and ends the subscription.
    void releaseLinks() override;

    // Passes a loaded default preset to the audio side.
    void onRegistryListen() override;

    virtual CError* onOnAb();
    virtual CError* onOnCopy();
    virtual CError* onOnReset();
    // "default-preset-update": rereads the item and passes it on.
    virtual CError* onDefaultPresetUpdate();

    // Reads the stored default preset; whether one was read. A missing
    // item changes nothing; a damaged one keeps the previous preset and is
    // logged.
    bool loadDefaultPreset();

    std::uint32_t getRegistryListenId() const { return mRegistryListenId; }
    bool isDefaultPresetLoaded() const { return mIsDefaultPresetLoaded; }
    const CAudioPreset* getDefaultPreset() const { return mDefaultPreset.get(); }

private:
    // The store of the default preset (null when there is none).
    CAppData* store() const;
    // The client, when subscribed and resolvable.
    CAudioInterfaceClient* subscribedClient();

    std::uint32_t mRegistryListenId = kNotListening;
    CTarget<CAudioInterfaceClient> mInterfaceClient;
    CPluginControlDefPresetListener mDefPresetListener;
    COwnedPtr<CAudioPreset> mDefaultPreset;
    bool mIsDefaultPresetLoaded = false;
    bool mIsGlobalData = false;
};
