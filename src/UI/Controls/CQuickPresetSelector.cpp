/*
 * Offers the presets of two stored lists, factory and user, in a popup button and activates the
 * chosen one through the audio interface client. It also shows the current preset's name as its
 * title and loads or saves preset files through a file dialog. Lists are read from the app-data
 * store into banks, with their display names, in mLists. The popup shows the factory names, a
 * separator and the user names; a popup choice goes to onPopupResult, and stepping fires
 * "popup-result" with matching arguments. Saving is asynchronous: a tagged request goes to the
 * client, and onPresetData writes the answer. releaseLinks detaches the store listeners and ends
 * the registry subscription.
 */
#include "UI/Controls/CQuickPresetSelector.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamRegistry.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CLog.h"
#include "Core/CMemoryReader.h"
#include "Core/CStringMap.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CDynListPresets.h"
#include "UI/CFileDialog.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"

TRV_CLASS_INFO_BEGIN(CQuickPresetSelector)
    TRV_BIND_ATTR("forced-title", attrForcedTitle);
    TRV_BIND_ATTR("forced-title-filter", attrForcedTitleFilter);
    TRV_BIND_EVENT("load-preset", onLoadPreset);
    TRV_BIND_EVENT_ARGS("perform-load-preset", onPerformLoadPreset);
    TRV_BIND_EVENT_ARGS("perform-save-preset", onPerformSavePreset);
    TRV_BIND_EVENT("save-preset", onSavePreset);
    TRV_BIND_EVENT("shared-banks-update", onSharedBanksUpdate);
TRV_CLASS_INFO_END

namespace {

const char* const kFactoryListName = "preset-list";
const char* const kUserListName = "preset-list-user";

// A text argument, empty when missing.
CString textArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getText() : CString();
}

// Reads a preset file: one "aprs" chunk holding one preset. Only a regular
// file is opened; the name is never taken for an embedded resource.
CError* readPresetFile(const CString& path, CAudioPreset& preset) {
    CByteBuffer record;
    // Any read failure is returned before the preset is loaded.
    TRV_CHECK(CFileReader::readChunkFile(path, CAudioPreset::kChunkId, record));
    CMemoryReader reader(record);
    TRV_CHECK(preset.load(reader));
    return nullptr;
}

// The message of an error (its first line), for the user.
CString firstLine(const CError* error) { return error->lines.count() > 0 ? error->lines[0] : CString(); }

}  // namespace

// Store changes are not handled here: the listener posts "shared-banks-update" to its owner, and
// onSharedBanksUpdate reloads both lists when that event is handled.
void CQuickPresetSelectorListListener::onUpdate(const CUpdateInfo*) {
    CAttrMap args;
    owner->postBridgedEvent(owner->getFullName(), CString("shared-banks-update"), args);
}

// Both listeners hold this selector as their owner.
CQuickPresetSelector::CQuickPresetSelector() : mFactoryListener(this), mUserListener(this) {}

CQuickPresetSelector::~CQuickPresetSelector() {
    mFactoryListener.detach();
    mUserListener.detach();
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

CError* CQuickPresetSelector::init() {
    TRV_CHECK_CTX(CButton::init(), getFullName());
    mInterfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    mInterfaceClient.isRequired = true;
    isAbsentAllowed = true;
    // The returned id identifies the title parameter; getTitleParam and onRegisteredUIParamUpdate
    // compare against it.
    mTitleRegistration = registerUIParam(CString(".ui-param-title"), true);
    mIsGlobalData = getAttrBool("is-global-data");
    const CString& self = getFullName();
    // The file dialog reports under the event names given in openFileDialog; these routes send
    // those results to the perform handlers.
    listenObject(self, CString("on-load-preset"), CString("perform-load-preset"));
    listenObject(self, CString("on-save-preset"), CString("perform-save-preset"));
    return nullptr;
}

CError* CQuickPresetSelector::initChilds() {
    TRV_CHECK_CTX(CButton::initChilds(), getFullName());
    const CString& registry = getAttrStr("param-registry");
    if (!registry.isEmpty()) {
        // Without a client (logged by the target) nothing is subscribed.
        if (CAudioInterfaceClient* client = mInterfaceClient.resolve())
            client->listenRegistry(registry, this, &mRegistryListenId);
    }
    // An empty store name leaves that list unused: nothing is attached, read or refreshed for it.
    mLists[kFactoryList].itemName = getAttrStr("store-name");
    mLists[kUserList].itemName = getAttrStr("store-name-user");
    if (CAppData* items = store()) {
        if (!mLists[kFactoryList].itemName.isEmpty())
            mFactoryListener.attachItem(items, mLists[kFactoryList].itemName);
        if (!mLists[kUserList].itemName.isEmpty()) mUserListener.attachItem(items, mLists[kUserList].itemName);
    }
    // A missing or damaged list is logged, not returned, so the selector still comes up.
    CError::logAndDestroy(loadPresetList(kFactoryList, true));
    CError::logAndDestroy(loadPresetList(kUserList, true));
    // The title as it stands now (the title param may have come first).
    TRV_CHECK_CTX(updateTitle(), getFullName());
    return nullptr;
}

void CQuickPresetSelector::releaseLinks() {
    mFactoryListener.detach();
    mUserListener.detach();
    // The subscription ends only if one was made, and the id is reset so it is not ended twice.
    if (mRegistryListenId != kNoListenId) {
        if (CAudioInterfaceClient* client = mInterfaceClient.resolve()) client->unlistenRegistry(mRegistryListenId);
        mRegistryListenId = kNoListenId;
    }
    mInterfaceClient.reset();
    CButton::releaseLinks();
}

CAppData* CQuickPresetSelector::store() const {
    // The "is-global-data" attribute, read once in init, picks the global or the local store for
    // every read and listener.
    return mIsGlobalData ? CAppData::globalStore() : CAppData::localStore();
}

// ---------------------------------------------------------------------------
// Stored lists
// ---------------------------------------------------------------------------

CError* CQuickPresetSelector::onSharedBanksUpdate() {
    // Errors are logged per list, so a damaged factory list does not keep the user list from
    // reloading.
    CError::logAndDestroy(loadPresetList(kFactoryList, false));
    CError::logAndDestroy(loadPresetList(kUserList, false));
    return nullptr;
}

void CQuickPresetSelector::refreshLists() {
    CAppData* items = store();
    if (!items) return;
    // A list is reloaded only when its store item is named and refreshItem returns true for it.
    for (ListKind kind : {kFactoryList, kUserList})
        if (!mLists[kind].itemName.isEmpty() && items->refreshItem(mLists[kind].itemName))
            CError::logAndDestroy(loadPresetList(kind, false));
}

CError* CQuickPresetSelector::loadPresetList(ListKind kind, bool freshRead) {
    PresetList& list = mLists[kind];
    if (list.itemName.isEmpty()) return nullptr;
    CAppData* items = store();
    if (!items) return nullptr;
    CByteBuffer bytes;
    items->read(list.itemName, bytes, CAppData::kChunkList, freshRead);
    // No item, or one the store could not decode (it logs that): the
    // loaded list stays.
    if (bytes.size() == 0) return nullptr;
    // Read aside, so that a list that fails part-way never leaves banks
    // behind that no longer match the names shown.
    CMemoryReader reader(bytes);
    COwnedArray<CAudioPresetBank> loaded;
    // On failure the error is chained with a message naming the item and returned; list.banks and
    // the names stay as they were.
    if (CError* error = CDynListPresets::readBanks(reader, loaded))
        return CError::chain(error, __FILE__, __LINE__, getFullName(),
                             "@trvstr_CQuickPresetSelector_loadPresetList_Damaged The preset list '%1' is damaged; "
                             "the presets shown stay as they were.",
                             list.itemName);
    // Only a fully read set replaces the banks, and the names are rebuilt at once.
    list.banks.swap(loaded);
    TRV_CHECK_CTX(updateItemNames(kind), getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::updateItemNames(ListKind kind) {
    PresetList& list = mLists[kind];
    // A list of no banks offers nothing: its names go too, so that the popup
    // never shows entries that can no longer be chosen.
    list.names.clear();
    // Names come from the first bank only; a null preset gets the display name of an empty name.
    if (!list.banks.isEmpty())
        for (const CAudioPreset* preset : list.banks[0].presets)
            list.names.addCopy(CDynListPresets::presetDisplayName(preset ? preset->name : CString::emptyString));
    // Cached item information is dropped and "dynamic-list-updated" is fired, so the popup asks
    // for its texts again.
    itemInfo.clear();
    TRV_CHECK_CTX(fireEvent(CString("dynamic-list-updated"), false), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

void CQuickPresetSelector::getItemTexts(std::int32_t listId, CStringArray& texts) {
    // Every list id asked for is recorded in itemInfo, but only list 0 has entries.
    itemInfo.findOrInsert(listId);
    if (listId != 0) return;
    for (const CString* name : mLists[kFactoryList].names) texts.addCopy(*name);
    if (mLists[kUserList].names.count() == 0) return;
    // The separator is added only when user names follow. With 3 factory and 2 user names the rows
    // are 0 to 2 factory, 3 separator, 4 and 5 user.
    texts.addCopy(CString(CValueList::kSeparatorLine));
    for (const CString* name : mLists[kUserList].names) texts.addCopy(*name);
}

CError* CQuickPresetSelector::getItemAttrs(std::int32_t listId, std::int32_t item, CStringMap& attrs) {
    attrs.clear();
    if (listId != 0 || item < 0) return nullptr;
    const std::int32_t factoryCount = mLists[kFactoryList].names.count();
    // Rows map back to per-list indices: row 4 above gives user index 4 - 3 - 1 = 0, and the
    // separator row 3 gives user index -1, which onPopupResult rejects.
    if (item < factoryCount) {
        attrs.set(CString("selected-list"), CString(kFactoryListName));
        attrs.set(CString("selected-index"), CString::fromInt(item));
    } else {
        attrs.set(CString("selected-list"), CString(kUserListName));
        attrs.set(CString("selected-index"), CString::fromInt(item - factoryCount - 1));
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Choosing and stepping
// ---------------------------------------------------------------------------

CUIParam* CQuickPresetSelector::getTitleParam() const {
    // There is no title parameter unless the selector is in registration mode with its handler
    // active; every title-dependent path goes through here.
    if (!isRegistrationMode || !isHandlerActive) return nullptr;
    const CUIParamRegistration* record = registrations.findValue(mTitleRegistration);
    return record ? record->uiParam : nullptr;
}

CError* CQuickPresetSelector::onPopupResult(CAttrMap& args) {
    TRV_CHECK_CTX(CButton::onPopupResult(args), getFullName());
    CUIParam* title = getTitleParam();
    if (!title)
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CQuickPresetSelector_onPopupResult_NoParam No 'title' parameter.");
    // Any list name other than the user one means the factory list.
    const bool user = textArg(args, "selected-list").equals(kUserListName);
    const PresetList& list = mLists[user ? kUserList : kFactoryList];
    // Without a registry subscription or any bank there is nothing to activate, and no error is
    // raised.
    if (mRegistryListenId == kNoListenId || list.banks.isEmpty()) return nullptr;

    std::int32_t index = -1;
    if (const CAttrValue* value = args.findAttr("selected-index")) {
        bool ok = false;
        // An index that does not parse becomes -1 and is rejected below along with out-of-range
        // ones.
        index = value->getInt(&ok);
        if (!ok) index = -1;
    }
    const COwnedArray<CAudioPreset>& presets = list.banks[0].presets;
    if (index < 0 || index >= presets.count()) return nullptr;

    std::uint32_t group = std::uint32_t(title->getGroup());
    const CParamBridge* bridge = title->getBridge();
    // A single-group bridge, while the title is active, takes the preset for all groups; otherwise
    // only the title's group receives it.
    if (bridge && title->isActive() && bridge->isSingleGroup()) group = kAllGroups;
    CAudioInterfaceClient* client = mInterfaceClient.resolve();
    if (!client) return nullptr;
    client->activatePreset(mRegistryListenId, presets[index], group);
    return nullptr;
}

CError* CQuickPresetSelector::onPopupToggle(CAttrMap& args) {
    refreshLists();
    TRV_CHECK_CTX(CButton::onPopupToggle(args), getFullName());
    return nullptr;
}

std::int32_t CQuickPresetSelector::getSelectedIndex(std::int32_t listId) { return listId == 0 ? currentRow() : -1; }

std::int32_t CQuickPresetSelector::currentRow() {
    CUIParam* title = getTitleParam();
    if (!title) return -1;
    CString text;
    title->getValueText(0, text, 0, -1, 0);
    const std::int32_t at = entryShowing(text);
    if (at < 0) return -1;
    // The user names follow the separator row.
    return at < mLists[kFactoryList].names.count() ? at : at + 1;
}

std::int32_t CQuickPresetSelector::entryShowing(const CString& text) const {
    const CStringArray& factory = mLists[kFactoryList].names;
    const CStringArray& user = mLists[kUserList].names;
    const std::int32_t factoryCount = factory.count();
    const std::int32_t count = factoryCount + user.count();
    auto matches = [&](std::int32_t i) {
        const CString& name = i < factoryCount ? factory[i] : user[i - factoryCount];
        // Lengths are compared first as a quick reject before the full comparison.
        return name.length() == text.length() && name == text;
    };
    // The entry last stepped to wins among equal names, so that equal names
    // in both lists are stepped through in turn.
    if (mCurrentPosition >= 0 && mCurrentPosition < count && matches(mCurrentPosition)) return mCurrentPosition;
    // Otherwise the first match wins, in combined order with factory names first.
    for (std::int32_t i = 0; i < count; ++i)
        if (matches(i)) return i;
    return -1;
}

CError* CQuickPresetSelector::selectNextItem(std::int32_t step, bool combineChanges) {
    refreshLists();
    const std::int32_t factoryCount = mLists[kFactoryList].names.count();
    const std::int32_t count = factoryCount + mLists[kUserList].names.count();
    CUIParam* title = getTitleParam();
    if (!title)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CQuickPresetSelector_selectNextItem_NoParam No 'title' parameter.");
    CString text;
    title->getValueText(0, text, 0, -1, 0);

    // Steps from the entry that shows the current preset (the first when
    // none does).
    const std::int32_t at = entryShowing(text);
    mCurrentPosition = at < 0 ? 0 : at;
    mCurrentPosition += step;
    // Wraps to the other end rather than taking a modulo: with 5 entries, 4 + 1 gives 0, 0 - 1
    // gives 4, and 1 - 3 also gives 4.
    if (mCurrentPosition < 0) mCurrentPosition = count - 1;
    if (mCurrentPosition >= count) mCurrentPosition = 0;

    CAttrMap args;
    // "index" is the combined entry number without the separator row, while "selected-index" is
    // counted within the chosen list, as getItemAttrs gives it.
    args.getOrCreate("index")->value.setInt(mCurrentPosition);
    args.getOrCreate("combine-changes")->value.setInt(combineChanges ? 1 : 0);
    const bool inFactory = mCurrentPosition < factoryCount;
    args.getOrCreate("selected-list")->value.setText(CString(inFactory ? kFactoryListName : kUserListName));
    args.getOrCreate("selected-index")
        ->value.setText(CString::fromInt(inFactory ? mCurrentPosition : mCurrentPosition - factoryCount));
    // The step is run as a "popup-result" event carrying the arguments that onPopupResult reads.
    TRV_CHECK_CTX(runEvent(CString("popup-result"), args), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Title
// ---------------------------------------------------------------------------

CError* CQuickPresetSelector::updateTitle() {
    const CString forced = getAttrStr("forced-title");
    const CString filter = getAttrStr("forced-title-filter");
    CString shown = forced;
    // Without a title parameter the forced title is shown as it is.
    if (CUIParam* title = getTitleParam()) {
        title->getValueText(0, shown, 0, -1, 0);
        // With the parameter its value text is shown, and that text gives way to the forced title
        // only when one is set and the text matches the wildcard filter.
        if (!forced.isEmpty() && CSystem::matchWildcard(shown, filter)) shown = forced;
    }
    CAttrValue value;
    value.setText(shown);
    TRV_CHECK_CTX(setAttribute(CString("title"), value, true), getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::attrForcedTitle(const CAttrValue&) {
    // Both forced-title attributes lead to a fresh title.
    TRV_CHECK_CTX(updateTitle(), getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::attrForcedTitleFilter(const CAttrValue&) {
    TRV_CHECK_CTX(updateTitle(), getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info) {
    TRV_CHECK_CTX(CButton::onRegisteredUIParamUpdate(info), getFullName());
    // Updates of other registered parameters leave the title alone.
    if (info.id == mTitleRegistration) TRV_CHECK_CTX(updateTitle(), getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::onUIParamActivityChanged(bool isActive) {
    TRV_CHECK_CTX(CButton::onUIParamActivityChanged(isActive), getFullName());
    // The title is recomputed after every activity change.
    TRV_CHECK_CTX(updateTitle(), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Registry listener
// ---------------------------------------------------------------------------

void CQuickPresetSelector::onRegistryListen() {}

// ---------------------------------------------------------------------------
// Preset files
// ---------------------------------------------------------------------------

CError* CQuickPresetSelector::openFileDialog(std::int32_t mode, const char* resultEvent) {
    CFileDialog* dialog = CFileDialog::getInstance();
    // Without a dialog service the request fails with an error for the caller.
    if (!dialog)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CQuickPresetSelector_openFileDialog_NoDialog File dialogs are not available.");
    CFileDialogParams params;
    params.mode = mode;
    params.filters.set(getAttrStr("preset-file-ext"), getAttrStr("preset-file-descr"));
    params.resultEvent = resultEvent;
    params.lastFolderItem = getAttrStr("preset-file-defpath");
    // A save proposes the current preset's name as the file name.
    if (mode == CFileDialogParams::kSave)
        if (CUIParam* title = getTitleParam()) title->getValueText(0, params.fileName, 0, -1, 0);
    TRV_CHECK_CTX(dialog->open(this, params), getFullName());
    return nullptr;
}

// These result event names match the routes set up in init.
CError* CQuickPresetSelector::onLoadPreset() { return openFileDialog(CFileDialogParams::kOpen, "on-load-preset"); }

CError* CQuickPresetSelector::onSavePreset() { return openFileDialog(CFileDialogParams::kSave, "on-save-preset"); }

CError* CQuickPresetSelector::onPerformLoadPreset(CAttrMap& args) {
    const CString fileName = textArg(args, "filename");
    if (fileName.isEmpty()) return nullptr;
    // Folder and file name are joined as they come, with no separator added.
    const CString path = textArg(args, "path") + fileName;
    CAudioPreset preset;
    // A read failure is shown to the user, and the cause is returned to the caller.
    if (CError* error = readPresetFile(path, preset))
        return showFileFailure(TRV_FRAME_CTX(error, getFullName()),
                               "@trvstr_CQuickPresetSelector_onPerformLoadPreset_ReadError The preset file '%1' cannot "
                               "be read: %2",
                               path);
    CAudioInterfaceClient* client = mInterfaceClient.resolve();
    // A missing client or a refused preset is logged and shown, but the handler still returns no
    // error.
    if (!client || !client->activatePreset(mRegistryListenId, preset, kAllGroups)) {
        logFormat(getFullName(), "Error loading preset");
        showErrorWindow(TRV_ERROR_CTX(getFullName(),
                                      "@trvstr_CQuickPresetSelector_onPerformLoadPreset_Refused The preset '%1' of "
                                      "the file '%2' was not accepted.",
                                      preset.name, path),
                        CString(), true);
    }
    return nullptr;
}

CError* CQuickPresetSelector::onPerformSavePreset(CAttrMap& args) {
    const CString fileName = textArg(args, "filename");
    if (fileName.isEmpty()) return nullptr;
    // Without a subscription no answer could ever come: nothing is asked.
    CAudioInterfaceClient* client = mInterfaceClient.resolve();
    if (!client || mRegistryListenId == kNoListenId) return nullptr;
    // Each request gets its own tag, mapped to the full target path until the answer comes.
    const std::uint32_t tag = mNextRequestTag++;
    mPendingSaves.findOrInsert(tag)->value = textArg(args, "path") + fileName;
    // The answer arrives in onPresetData with the same tag.
    client->requestPreset(mRegistryListenId, tag, false, -1, kAllGroups);
    return nullptr;
}

CError* CQuickPresetSelector::onPresetData(std::uint32_t tag, const CAudioPreset& preset) {
    const CString* pending = mPendingSaves.findValue(tag);
    // Unknown tags, including a second answer to a request already handled, are ignored.
    if (!pending) return nullptr;
    // Copied out before erase, which removes the entry that the pointer refers to.
    const CString path = *pending;
    // Reported once, then dropped: a failed save is not retried.
    mPendingSaves.erase(tag);
    CWriteSeqBuffer record;
    // The preset is serialised first, and the file is written only when that succeeds.
    CError* error = preset.save(record);
    if (!error) {
        CByteBuffer bytes;
        record.getData(bytes);
        // A path the user chose: absolute, like every preset file written.
        error = CFileWriter::writeChunkFile(path, bytes, CAudioPreset::kChunkId);
    }
    if (!error) return nullptr;
    return showFileFailure(TRV_FRAME_CTX(error, getFullName()),
                           "@trvstr_CQuickPresetSelector_onPresetData_WriteError The preset file '%1' cannot be "
                           "written: %2",
                           path);
}

CError* CQuickPresetSelector::showFileFailure(CError* cause, const char* message, const CString& path) {
    // The window gets the path as %1 and the cause's first line as %2; the cause itself goes back
    // to the caller.
    showErrorWindow(CError::chain(nullptr, __FILE__, __LINE__, getFullName(), message, path, firstLine(cause)),
                    CString(), true);
    return cause;
}
