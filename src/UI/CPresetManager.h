#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/Controls/CWinDrag.h"

class CAudioInterfaceClient;
class CByteBuffer;
class CInputStream;
class CParamGroupSelector;
class CPresetManager;
class CTextView;

// Follows the shared-bank item for its window: a write of the item, on
// whatever thread, has the window reload on its own editor thread (the
// event "shared-banks-update" through its event bridge).
class CPresetManagerListListener : public CAppDataListener<CPresetManager> {
public:
    using CAppDataListener::CAppDataListener;
    ~CPresetManagerListListener() override { detach(); }
    void onUpdate(const CUpdateInfo* info) override;
};

// A registry request whose answer has not arrived. Everything the answer
// needs is taken when the request is made: the target bank (its index, its
// serial, which tells whether it is still there and where, and its name for
// a message) and the preset row, which follows its preset through every
// reload (kGoneRow once that preset is gone; isPresetChanged once a reload
// found it renamed or with other content).
struct CPresetManagerRequest {
    std::uint8_t isPresetToFile = 0;
    std::uint8_t isBankToFile = 0;
    std::uint8_t isStoreInBank = 0;
    std::uint8_t isInsert = 0;
    std::uint8_t isReplace = 0;
    std::uint8_t isSetDefault = 0;
    CString filePath;
    std::int32_t bankIndex = -1;
    std::uint64_t bankSerial = 0;
    std::int32_t presetRow = -1;
    std::uint8_t isPresetChanged = 0;
    CString bankName;
    CString presetName;
    static constexpr std::int32_t kGoneRow = -2;
    // Another program changed one of several presets that looked the same,
    // and which one this was cannot be told.
    static constexpr std::int32_t kUnclearRow = -3;
};

// "ui:preset-manager": the content of the preset manager window. A bank list
// (row 0 "Session Bank", row 1 "Factory ROM", then one row per shared bank)
// and a preset list (the presets of the bank shown), with the buttons of
// both, over three kinds of bank:
// - the Session Bank and the Factory ROM of the instance's registry, reached
//   only through the interface client (answers arrive at the client's next
//   tick, as onPresetData / onBankData);
// - the shared banks: a list of banks kept in application data (the item
//   "store-name", chunk "alst": u32 bank count, then the banks). Each change
//   of the user is made on the item as it stands on disk, under the lock of
//   its file (CAppData::update), so that a change another process made
//   meanwhile stays. Banks and presets are followed by identity: a bank or
//   preset that another writer renamed, or whose content it changed, is
//   still the one the user chose, so adding to it or sorting it is made on
//   it as it is now; deleting, renaming or updating it is made only while
//   it is as the window showed it (a bank's rename: while it has the name
//   the user saw). A change that cannot be made (its bank or preset is
//   gone, or changed under a deletion, rename or update) is told through
//   the view commands "error-change-refused" with a "message-text", and
//   the window shows what is on disk. A blank name (empty or only spaces)
//   typed for a bank or preset is refused through "error-name-refused", the
//   old name kept.
//   Every window that shows the item reloads it when it changes, and looks
//   at its file whenever its lists are refreshed (a selection, an answer of
//   the audio side), so that another process's write shows too.
//
// The selection (bank and preset) follows its item by identity through
// every reload and change; when the selected item is gone, nothing is
// selected until the user chooses again, and the buttons that need a
// selection are disabled. A name typed in a list's edit box goes to the
// bank or preset the box was opened on, followed the same way while the box
// is open.
//
// Lists show display names (the part of a preset name after its first
// ":"); a name shows as plain text whatever it holds (markup, a leading
// "[N/A]"), its stored form unchanged.
//
// Outside input (the store item, bank and preset files) is read whole
// before it replaces anything: a damaged item keeps the banks shown and is
// reported to the user, and the next write keeps its bytes aside as
// "<item>.damaged". Files are written by atomic replacement; a bank or
// preset file that cannot be written is reported once through the view
// commands "error-bank-save" / "error-preset-save", with a "message-text"
// that names the cause (read-only folder, full disk, a folder of that name). A change of the shared
// banks or of the default preset that the store cannot take is reported
// through "error-store-write" with "message-title" ("Shared banks",
// "Default preset") and a "message-text" that names the cause (read-only
// folder, full disk, a folder in the item's place), and the window shows
// what is on disk. A file that does
// not load, or holds a preset of another product, runs "error-bank-load" /
// "error-preset-load"; a preset the audio side refuses, "error-preset-type".
// User-chosen paths are used as given and must be absolute.
//
// The default preset ("default-preset", one preset record) goes to the
// global store with "is-global-data", else to the product's store: where
// the plug-in control reads it. The selection of both lists is kept in the
// product's store ("preset-manager-selection").
//
// Editor thread only, except for the list listener.
class CPresetManager : public CWinDrag, public CParamInterfaceRegistryListener {
    TRV_OBJECT_CLASS(CPresetManager, CWinDrag)
    friend class CPresetManagerListListener;
public:
    // Button slots, in order.
    enum Button : std::int32_t {
        kBankAdd = 0,
        kBankDelete,
        kBankLoad,
        kBankSave,
        kPresetAdd,
        kPresetDelete,
        kPresetReplace,
        kPresetLoad,
        kPresetSave,
        kPresetActivate,
        kPresetSetDefault,
        kButtonCount
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // Longest suggested file name, in characters and in UTF-8 bytes.
    static constexpr int kMaxSuggestedNameLength = 120;
    static constexpr int kMaxSuggestedNameBytes = 240;

    CPresetManager();
    ~CPresetManager() override;

    CError* init() override;
    CError* initChilds() override;
    void releaseLinks() override;

    // ---- Registry listener ----
    void onRegistryListen() override;
    void onRegistryUpdate(bool isFactory, const CString& identifier, const CStringArray& names,
                          std::int32_t current) override;
    CError* onPresetData(std::uint32_t requestId, const CAudioPreset& preset) override;
    CError* onBankData(std::uint32_t requestId, const CAudioPresetBank& bank) override;

    // ---- Events ----
    virtual CError* onBankAdd(CAttrMap& args);
    virtual CError* onBankCanRename();
    virtual CError* onBankDelete();
    virtual CError* onBankEditShown();
    virtual CError* onBankLoad();
    virtual CError* onBankRename(CAttrMap& args);
    virtual CError* onBankSave();
    virtual CError* onBankSort();
    virtual CError* onPerformBankLoad(CAttrMap& args);
    virtual CError* onPerformBankSave(CAttrMap& args);
    virtual CError* onPerformPresetLoad(CAttrMap& args);
    virtual CError* onPerformPresetSave(CAttrMap& args);
    virtual CError* onPresetActivate();
    virtual CError* onPresetAdd(CAttrMap& args);
    virtual CError* onPresetCanRename();
    virtual CError* onPresetDelete();
    virtual CError* onPresetEditShown();
    virtual CError* onPresetLoad();
    virtual CError* onPresetRename(CAttrMap& args);
    virtual CError* onPresetReplace();
    virtual CError* onPresetSave();
    virtual CError* onPresetSetDefault();
    // Refreshes both lists and the buttons.
    virtual CError* onPresetUpdate();
    virtual CError* onSharedBanksUpdate();

    // ---- Shared operations ----
    // Reads the store item into a list of its own, which replaces the shared
    // banks only when all of it reads; then refreshes. A damaged item is
    // returned as an error and marked for keeping aside.
    CError* loadSharedBanks(bool reread);
    // One change of the shared banks, made on banks and their serials as
    // they stand on disk; false when there is nothing to change. It may run
    // more than once (another writer created the item meanwhile).
    using BankChange = std::function<bool(COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials)>;
    // Makes change on the item as it is on disk (taken into the window
    // first when another writer changed it) and writes the result; the
    // window then shows it. True when it reached the store. A change that
    // refuses (refuse) is told to the user; one that could not be
    // serialised or stored runs "error-store-write" with its cause; in
    // both cases the window shows what is on disk.
    bool changeSharedBanks(const BankChange& change);
    CError* restoreSelection();
    void saveSelection();

    // The part of a preset name after its first ":", else the whole name.
    static CString getDisplayName(const CString& name);
    // A file name suggested to a save dialog: no control characters, path
    // separators or leading dots or blanks, at most kMaxSuggestedNameLength
    // characters and kMaxSuggestedNameBytes bytes.
    static CString suggestedFileName(const CString& text);
    // A preset's or bank's record.
    static CError* serialise(const CAudioPreset& preset, CByteBuffer& out);
    static CError* serialise(const CAudioPresetBank& bank, CByteBuffer& out);
    // Reads a shared-bank list (u32 count, then the banks) into banks, with
    // the identities of its banks and presets where the item holds them.
    static CError* readBankList(CInputStream& stream, COwnedArray<CAudioPresetBank>& banks);

    // ---- Readers ----
    const COwnedArray<CAudioPresetBank>& getSharedBanks() const { return mSharedBanks; }
    std::uint32_t getRegistryListenId() const { return mRegistryListenId; }
    std::int32_t getCurrentProgram() const { return mCurrentProgram; }
    const CString& getPresetIdPrefix() const { return mPresetIdPrefix; }
    int getPendingRequestCount() const { return mPendingRequests.count(); }
    CTextView* getBankList() const { return mBankList; }
    CTextView* getPresetList() const { return mPresetList; }
    CView* getButton(std::int32_t slot) const { return slot >= 0 && slot < kButtonCount ? mButtons[slot] : nullptr; }
    CAppData* sharedStore() const;

private:
    // The selected bank row (-1 without a bank list or selection), the bank
    // index (row - 2; 0 without a bank list) and the selected preset row
    // (-1 when none, or the list shows its "no items" state).
    std::int32_t selectedBankRow() const;
    std::int32_t bankIndex() const;
    std::int32_t selectedPresetRow() const;
    static std::int32_t rowCount(const CTextView* list);
    bool isSharedBank(std::int32_t index) const { return index >= 0 && index < mSharedBanks.count(); }
    // Shared banks are told apart by serials kept beside them: a bank keeps
    // its serial through this window's own changes and writes; any other
    // content of the item gives every bank a new one. -1 when no bank has it.
    static std::int32_t findSerial(const CArray<std::uint64_t>& serials, std::uint64_t serial);
    std::int32_t findBankSerial(std::uint64_t serial) const { return findSerial(mBankSerials, serial); }
    // The serial of a shared bank, 0 for any other index.
    std::uint64_t bankSerial(std::int32_t index) const { return isSharedBank(index) ? mBankSerials[index] : 0; }
    // Serials for banks read anew: a bank that is one of the window's banks
    // keeps that bank's serial, any other gets a new one. Banks and presets
    // are followed by the identities that every writer of this kind keeps
    // in the item (CAudioPresetBank::storeId, CAudioPreset::storeId; given
    // to what a change makes, kept through renames, other content and
    // moves). Where the item holds none (another kind of writer), they are
    // matched by content and order (items that look alike by their order
    // only while all of them are there unchanged), and those matched take
    // the window's identities; a window bank that cannot be told apart from
    // another one like it gets no serial, and is remembered as such.
    void carrySerials(COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials);
    // Where preset row of before is in after, matched as banks are (-1 when
    // it is gone, kUnclearRow when it cannot be told apart); *exact when it
    // is unchanged.
    static std::int32_t matchPresetRow(const CAudioPresetBank& before, std::int32_t row,
                                       const CAudioPresetBank& after, bool* exact = nullptr);
    // The identities of the banks and presets that follow the banks in the
    // item; banks keep none unless all are there, fit and are unique.
    static void readStoreIds(CInputStream& stream, COwnedArray<CAudioPresetBank>& banks);
    static std::uint64_t newStoreId();
    void rememberUnclearBank(std::uint64_t serial);
    // refuse for a bank that the change did not find (format, or that it
    // cannot be told apart) or a preset row that matching gave.
    bool refuseMissingBank(std::uint64_t serial, const char* format, const CString& name);
    bool refuseMissingPreset(std::int32_t row, const char* format, const CString& name);
    // The window's bank of that serial (null when it has none).
    const CAudioPresetBank* shownBank(std::uint64_t serial) const;
    // Takes banks (and their serials) as the shared banks; the selection
    // and the preset rows of pending requests follow their items.
    void replaceSharedBanks(COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials);
    // A change that cannot be made: why, for the user (a format with %1,
    // the item's name); false, for the change to return.
    bool refuse(const char* format, const CString& name);
    // A change that did not reach the store: the user is told why (cause:
    // plain text, a folder's name in it shown as it is).
    void reportStoreFailure(const char* title, const CString& cause);
    void getBankPresetNames(std::int32_t index, CStringArray& rows) const;
    CError* updateButtons();
    void revealListSelection(CTextView* list);
    // A preset taken from a file: this product's identifier (or the
    // compatible one, replaced by this product's); false to refuse.
    bool checkPresetId(CAudioPreset& preset) const;
    std::uint32_t newRequest(const CPresetManagerRequest& request);
    std::uint32_t currentGroup() const;
    // Runs the view commands of an error event (with these arguments);
    // their error is returned.
    CError* report(const char* eventName, CAttrMap* args = nullptr);
    void reportAndLog(const char* eventName);
    // A damaged store item: logged and shown in the error window.
    void reportDamagedItem(CError* error);
    // A bank or preset file, serialised and written by atomic replacement;
    // any failure runs the save error event once (its own error is
    // returned).
    CError* saveBankFile(const CString& fileName, const CAudioPresetBank& bank);
    CError* savePresetFile(const CString& fileName, const CAudioPreset& preset);
    CError* writeChunkFile(const CString& fileName, CError* serialiseError, const CByteBuffer& bytes,
                           std::uint32_t chunkId, const char* errorEvent);
    // Asks the audio side for the current state, to be stored into the
    // selected shared bank (the bank and row taken now).
    CError* requestStoreInBank(bool isInsert, bool isReplace);
    // Asks the audio side for a preset of the Session Bank or the Factory
    // ROM (all groups), answered through the request's record.
    void requestBuiltInPreset(const CPresetManagerRequest& request, bool isFactory, std::int32_t index);
    CError* openFileDialog(bool save, const CString& fileName, const char* extension, const char* description,
                           const char* resultEvent, const char* folderKey);
    // Event arguments: a flag (false when absent), a text (empty), an
    // integer (-1 when absent or not a number).
    static bool argBool(const CAttrMap& args, const char* name);
    static CString argText(const CAttrMap& args, const char* name);
    static std::int32_t argInt(const CAttrMap& args, const char* name);
    // The default preset into the store that the plug-in control reads; a
    // failure runs "error-preset-save".
    void storeDefaultPreset(const CAudioPreset& preset);
    // Whether a name typed for a bank or preset is blank (empty or only
    // spaces): then nothing is changed, "error-name-refused" tells the user
    // (a "message-text" with the name that stays, kept) and the lists show
    // the rows again. what names the kind ("bank", "preset").
    bool refuseBlankName(const CString& name, const char* what, const CString& kept);

    CMap<std::int32_t, CPresetManagerRequest> mPendingRequests;
    CTextView* mBankList = nullptr;
    CView* mButtons[kButtonCount] = {};
    std::uint32_t mRegistryListenId = kNone;
    std::int32_t mCurrentProgram = -1;
    CStringArray mFactoryPresetNames;
    CTarget<CAudioInterfaceClient> mInterfaceClient;
    bool mIsCheckRoutingCompatibility = false;
    bool mIsGlobalData = false;
    bool mIsMidSide = false;
    bool mIsSidechain = false;
    std::uint32_t mRequestCounter = kNone;
    bool mIsRenameNewBank = false;
    bool mIsRenameNewPreset = false;
    std::int32_t mPendingPresetSelection = -1;
    CParamGroupSelector* mGroupSelector = nullptr;
    CString mPresetIdPrefix;
    CTextView* mPresetList = nullptr;
    COwnedArray<CAudioPresetBank> mSharedBanks;
    CArray<std::uint64_t> mBankSerials;
    std::uint64_t mBankSerialCounter = 0;
    // Serials of banks that could not be told apart from others like them
    // (the latest few).
    CArray<std::uint64_t> mUnclearBanks;
    // The item's bytes that the shared banks were last read from or
    // written as.
    CByteBuffer mKnownBytes;
    // A reload that the refresh of the lists started is running.
    bool mIsReloading = false;
    // Why the change running in changeSharedBanks was not made.
    CString mRefusal;
    // The selected bank (preset) went away: the list keeps no selection
    // until the user chooses a row.
    bool mNoBankSelection = false;
    bool mNoPresetSelection = false;
    // The bank row whose presets the preset list shows.
    std::int32_t mShownBankRow = -1;
    // What a list's edit box was opened on (row: the paragraph it was
    // opened on, which its rename names; serial 0: nothing shared),
    // followed by identity as the selection is: a reload while the box is
    // open may move the rows, and the typed name still goes to that bank
    // or preset.
    struct EditedRow {
        std::int32_t row = -1;
        std::uint64_t bankSerial = 0;
        std::int32_t presetRow = -1;  // in the bank as shown (kGoneRow, kUnclearRow)
        CString bankName;             // as shown, for a refusal
        CString presetName;
    };
    EditedRow mEditedBank;
    EditedRow mEditedPreset;
    CPresetManagerListListener mListListener;
    // Set by the store's notification as soon as the item changes (the
    // reload itself waits for the bridge): an answer that arrives before
    // that reload first takes the new banks, so it never writes back a
    // stale list over another writer's change.
    std::atomic<bool> mSharedBanksChanged{false};
    CStringArray mSessionPresetNames;
    CString mStoreName;
};
