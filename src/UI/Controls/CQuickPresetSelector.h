#pragma once

#include <cstdint>

#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/CDynList.h"
#include "UI/Controls/CButton.h"

class CAudioInterfaceClient;
class CQuickPresetSelector;

// Follows one preset-list item of application data for the selector: every
// write of the item, on whatever thread, has the selector reload on its own
// thread (the event "shared-banks-update" through its event bridge).
class CQuickPresetSelectorListListener : public CAppDataListener<CQuickPresetSelector> {
public:
    using CAppDataListener::CAppDataListener;
    ~CQuickPresetSelectorListListener() override { detach(); }
    void onUpdate(const CUpdateInfo* info) override;
};

// "ui:quick-preset-selector": a button whose title is the current preset of
// one parameter registry and whose popup lists the presets of two stored
// preset lists, a factory list ("store-name") and a user list
// ("store-name-user"). Each list is an application-data item ("alst": u32
// bank count, then the banks); only the first bank's presets are listed,
// without their prefix (the text up to the first ":"). The selector is
// itself the dynamic list its popup shows: the factory names, then, when the
// user list has names, a separator and the user names. Each entry carries
// "selected-list" ("preset-list" or "preset-list-user") and
// "selected-index" (-1 for the separator).
//
// Choosing an entry ("popup-result"), stepping with the wheel and the extra
// mouse buttons (through both lists, wrapping) and loading a preset file send
// the preset to the audio side with "activate-preset". Saving asks the audio
// side for its current state ("request-preset") and writes the answer to the
// chosen file as one "aprs" chunk, replacing the file in one step.
//
// The title follows the UI param ".ui-param-title" (the registry's preset
// name parameter): its value text, or "forced-title" while that is not empty
// and the text matches "forced-title-filter" ("*", "?"). Without a title
// parameter the forced title shows, and choosing or stepping is refused.
//
// Attributes: "interface-client" (required), "param-registry",
// "is-global-data" (the lists live in the global store, else the product's),
// "store-name", "store-name-user", "forced-title", "forced-title-filter",
// "preset-file-ext", "preset-file-descr", "preset-file-defpath" (the
// application-data item that remembers the dialog's folder).
//
// Another process's write of a list reaches no listener: the selector looks
// at both lists' files when its popup opens or closes and before a step, and
// takes a list that changed.
//
// Stored lists and preset files are outside input: a list is swapped in only
// when all of it reads, an item without bytes leaves the loaded list alone,
// and a damaged one is logged. A preset file that does not read, a preset
// the audio side refuses and a file that cannot be written are shown in the
// view's error window. Editor thread only, except for the list listeners.
class CQuickPresetSelector : public CButton, public CDynList, public CParamInterfaceRegistryListener {
    TRV_OBJECT_CLASS(CQuickPresetSelector, CButton)

public:
    enum ListKind : std::int32_t { kFactoryList = 0, kUserList = 1 };
    static constexpr std::uint32_t kNoListenId = 0xFFFFFFFFu;
    static constexpr std::uint32_t kAllGroups = 0xFFFFFFFFu;

    CQuickPresetSelector();
    ~CQuickPresetSelector() override;

    // ---- Overrides ----
    // The button's init, the client target, the title registration (absent
    // allowed, so that the selector stays enabled without it) and the
    // subscriptions to its own file-dialog results.
    CError* init() override;
    // The registry subscription, the list listeners, then the first read of
    // both lists (errors logged).
    CError* initChilds() override;
    // Detaches the listeners and ends the subscription.
    void releaseLinks() override;
    // The view's handling, then the chosen entry goes to the audio side.
    CError* onPopupResult(CAttrMap& args) override;
    // The lists as they are now (see refreshLists), then the button's.
    CError* onPopupToggle(CAttrMap& args) override;
    CError* onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info) override;
    // The title follows the title param coming and going.
    CError* onUIParamActivityChanged(bool isActive) override;
    // Steps through the factory names followed by the user names from the
    // entry of the current preset, wrapping at both ends.
    CError* selectNextItem(std::int32_t step, bool combineChanges) override;

    // ---- CDynList ----
    CError* getItemAttrs(std::int32_t listId, std::int32_t item, CStringMap& attrs) override;
    void getItemTexts(std::int32_t listId, CStringArray& texts) override;
    // The popup's row of the current preset (the row it marks).
    std::int32_t getSelectedIndex(std::int32_t listId) override;

    // ---- CParamInterfaceRegistryListener ----
    void onRegistryListen() override;
    // The answer to a save request: written to its file; the pending save
    // goes whether or not the write worked.
    CError* onPresetData(std::uint32_t tag, const CAudioPreset& preset) override;

    // ---- Attributes and events ----
    virtual CError* attrForcedTitle(const CAttrValue& value);
    virtual CError* attrForcedTitleFilter(const CAttrValue& value);
    virtual CError* onLoadPreset();
    virtual CError* onPerformLoadPreset(CAttrMap& args);
    virtual CError* onPerformSavePreset(CAttrMap& args);
    virtual CError* onSavePreset();
    // Reloads both lists from the store's cache; errors are logged.
    virtual CError* onSharedBanksUpdate();

    // ---- Operations ----
    // Reads one list item (freshRead: from its source, not the cache).
    CError* loadPresetList(ListKind kind, bool freshRead);
    // Takes each list whose item another process wrote since it was read
    // (errors logged).
    void refreshLists();
    // "title" from the title param and the forced title.
    CError* updateTitle();
    // The popup row of the entry whose name the title param shows (the
    // separator counted), -1 for none.
    std::int32_t currentRow();
    // The index (factory names, then user names) of the entry named text:
    // the one last stepped to when it is named so, else the first; -1 for
    // none.
    std::int32_t entryShowing(const CString& text) const;
    // The UI param bound to the title registration while the handler is
    // active, else null.
    CUIParam* getTitleParam() const;

    // ---- Readers ----
    const CStringArray& getNames(ListKind kind) const { return mLists[kind].names; }
    const COwnedArray<CAudioPresetBank>& getBanks(ListKind kind) const { return mLists[kind].banks; }
    std::uint32_t getRegistryListenId() const { return mRegistryListenId; }
    std::int32_t getCurrentPosition() const { return mCurrentPosition; }
    std::int32_t getPendingSaveCount() const { return mPendingSaves.count(); }
    std::uint32_t getNextRequestTag() const { return mNextRequestTag; }

private:
    struct PresetList {
        CString itemName;
        CStringArray names;
        COwnedArray<CAudioPresetBank> banks;
    };

    CAppData* store() const;
    // The display names from the first bank; an empty list clears them.
    CError* updateItemNames(ListKind kind);
    // The open or save dialog for preset files.
    CError* openFileDialog(std::int32_t mode, const char* resultEvent);
    // Shows a preset file's failure in the error window: message with the
    // path (%1) and the cause's message (%2). Returns the cause.
    CError* showFileFailure(CError* cause, const char* message, const CString& path);

    CMap<std::uint32_t, CString> mPendingSaves;
    std::uint32_t mRegistryListenId = kNoListenId;
    CTarget<CAudioInterfaceClient> mInterfaceClient;
    bool mIsGlobalData = false;
    std::uint32_t mNextRequestTag = 1;
    PresetList mLists[2];
    CQuickPresetSelectorListListener mFactoryListener;
    CQuickPresetSelectorListListener mUserListener;
    std::int32_t mTitleRegistration = -1;
    std::int32_t mCurrentPosition = -1;
};
