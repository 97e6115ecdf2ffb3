#pragma once

#include <cstdint>

#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/COwnedArray.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/CDynListObject.h"

class CAudioInterfaceClient;
class CDynListPresets;
class CInputStream;

// Follows one bank-list item of application data for its list: every write
// of the item, on whatever thread, has the list reload on its own thread
// (the event "shared-banks-update" through its event bridge).
class CDynListPresetsListListener : public CAppDataListener<CDynListPresets> {
public:
    using CAppDataListener::CAppDataListener;
    ~CDynListPresetsListListener() override { detach(); }
    void onUpdate(const CUpdateInfo* info) override;
};

// "ui:dynlist-presets": the dynamic list of the editor's presets, as a tree
// (list 0 the banks: "Session Bank", "Factory ROM", then the user's shared
// banks; list 1 the session bank's presets, 2 the Factory ROM's, 3 + k those
// of shared bank k) or as one flat list 0 (the presets of the first shared
// bank, then, after a separator, those of the first bank of a second item).
// Preset names show without their prefix (the text up to the first ":").
// Choosing an item ("activate-preset" with "list-id" and "index") sends the
// preset to the audio side; the session bank's current program is the
// selection of list 1.
//
// Attributes: "interface-client" (required), "param-registry" (full name of
// the registry whose session bank and Factory ROM are listed), "store-name"
// and "store-name-user" (bank-list items; the second only in flat mode),
// "is-show-banks" (tree), "is-global-data" (the global store, else the
// product's), "is-check-routing-compatibility" with "is-mid-side" and
// "is-sidechain" (presets that do not suit that configuration are shown as
// "(n/a) " + name, disabled, and cannot be chosen).
//
// A bank-list item ("alst": u32 bank count, then the banks in the bank
// format) is outside input: it replaces the banks shown only when all of it
// reads; a damaged item is logged and the banks read before stay. Without a
// client or before the registry subscription the session and factory lists
// are empty and choosing from them does nothing. Editor thread only, except
// for the item listeners.
class CDynListPresets : public CDynListObject, public CParamInterfaceRegistryListener {
    TRV_OBJECT_CLASS(CDynListPresets, CDynListObject)

public:
    static constexpr std::int32_t kBankListId = 0;
    static constexpr std::int32_t kSessionListId = 1;
    static constexpr std::int32_t kFactoryListId = 2;
    static constexpr std::int32_t kFirstSharedBankListId = 3;

    CDynListPresets();
    ~CDynListPresets() override;

    // CObject::init, the client target and the flags.
    CError* init() override;
    // CObject::initChilds, the registry subscription, the item listeners,
    // then the first load of the banks.
    CError* initChilds() override;
    // Detaches the listeners and ends the subscription.
    void releaseLinks() override;

    // CParamInterfaceRegistryListener: the session names with the current
    // program, or the Factory ROM's names.
    void onRegistryListen() override;
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names,
                          std::int32_t current) override;

    // CDynList.
    std::int32_t getSelectedIndex(std::int32_t listId) override;
    std::int32_t getSubListId(std::int32_t parentListId, std::int32_t item) override;
    void getItemTexts(std::int32_t listId, CStringArray& texts) override;

    // "activate-preset": sends the chosen preset; nothing for an item that
    // names none. Never an error.
    virtual CError* onActivatePreset(CAttrMap& args);
    // "shared-banks-update": reloads both items; errors are logged.
    virtual CError* onSharedBanksUpdate();

    // Reads a bank-list item into the shared banks (user: the second
    // item's). Nothing for an empty name or an item without data.
    CError* loadBankList(const CString& name, bool user);
    // The part of a preset name after its first ":", else the whole name, as
    // text that shows it as it is (no markup).
    static CString presetDisplayName(const CString& name);
    // Reads the banks of a bank-list item into banks (appended). A count
    // larger than the data could hold is refused before anything is made;
    // on an error the banks read before it stay in banks.
    static CError* readBanks(CInputStream& reader, COwnedArray<CAudioPresetBank>& banks);

    const COwnedArray<CAudioPresetBank>& getBankList() const { return mBankList; }
    const COwnedArray<CAudioPresetBank>& getUserBankList() const { return mUserBankList; }
    std::int32_t getRegistryListenId() const { return mRegistryListenId; }
    std::int32_t getCurrentProgram() const { return mCurrentProgram; }

private:
    // The store of the bank-list items (null when there is none).
    CAppData* store() const;
    // Appends a bank's presets to texts, marking those that do not suit the
    // channel configuration.
    void addBankPresetTexts(const CAudioPresetBank& bank, std::int32_t listId, CStringArray& texts);
    bool isChoosable(const CAudioPreset& preset) const;
    // The preset that item index of the flat list shows, or null.
    const CAudioPreset* flatPreset(std::int32_t index) const;
    // Whether the flat list shows the second item's bank (after a separator).
    bool isUserBankShown() const;

    CTarget<CAudioInterfaceClient> mInterfaceClient;
    std::int32_t mRegistryListenId = -1;
    std::int32_t mCurrentProgram = -1;
    CStringArray mSessionPresetNames;
    CStringArray mFactoryPresetNames;
    bool mIsCheckRoutingCompatibility = false;
    bool mIsGlobalData = false;
    bool mIsMidSide = false;
    bool mIsSidechain = false;
    bool mIsShowBanks = false;
    CString mStoreName;
    CString mStoreNameUser;
    COwnedArray<CAudioPresetBank> mBankList;
    COwnedArray<CAudioPresetBank> mUserBankList;
    CDynListPresetsListListener mBankListListener;
    CDynListPresetsListListener mUserBankListListener;
};
