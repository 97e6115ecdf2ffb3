/*
 * Turns two sources of presets into dynamic-list texts. Registry updates from the audio interface
 * client fill the session and factory name lists. Bank-list items of application data are decoded
 * by readBanks into mBankList and mUserBankList. Every change ends in notifyUpdated, which drops
 * itemInfo and tells views to ask again. The item listeners only post "shared-banks-update", so
 * reloading runs on the list's own thread. init must run before initChilds, which resolves the
 * client target that init sets up; releaseLinks undoes both subscriptions.
 */
#include "UI/CDynListPresets.h"

#include "UI/CTextMarkup.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "UI/CTextMarkup.h"
#include "UI/CValueList.h"

namespace {

// The flags word of a chosen preset: every bit set (all groups).
constexpr std::uint32_t kAllFlags = 0xFFFFFFFFu;
// Bytes a bank takes at least: its name's length and its preset count.
constexpr std::uint64_t kMinBankBytes = 8;

// Reload and registry paths have no caller to return an error to, so errors are logged and
// destroyed here.
void logAndDrop(CError* error) { CError::logAndDestroy(error); }

}  // namespace

TRV_CLASS_INFO_BEGIN(CDynListPresets)
    TRV_BIND_EVENT_ARGS("activate-preset", onActivatePreset);
    // Posted without arguments by the item listeners below.
    TRV_BIND_EVENT("shared-banks-update", onSharedBanksUpdate);
TRV_CLASS_INFO_END

void CDynListPresetsListListener::onUpdate(const CUpdateInfo*) {
    CAttrMap args;
    // The event carries no arguments; posting it through the bridge, rather than reloading here,
    // moves the work off the writer's thread.
    owner->postBridgedEvent(owner->getFullName(), CString("shared-banks-update"), args);
}

// Both listeners report to this list, which receives their posted events.
CDynListPresets::CDynListPresets() : mBankListListener(this), mUserBankListListener(this) {}

CDynListPresets::~CDynListPresets() {
    // Detaching first stops a write from posting to a list that is being destroyed.
    mBankListListener.detach();
    mUserBankListListener.detach();
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

CError* CDynListPresets::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    // The client target is named by the "interface-client" attribute and resolved later, in
    // initChilds and on use.
    mInterfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    mInterfaceClient.isRequired = true;
    // The flags are read once; later attribute changes are not followed.
    mIsCheckRoutingCompatibility = getAttrBool("is-check-routing-compatibility");
    mIsGlobalData = getAttrBool("is-global-data");
    mIsMidSide = getAttrBool("is-mid-side");
    mIsSidechain = getAttrBool("is-sidechain");
    mIsShowBanks = getAttrBool("is-show-banks");
    return nullptr;
}

CError* CDynListPresets::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    const CString& registry = getAttrStr("param-registry");
    if (!registry.isEmpty()) {
        // Without a client (logged by the target) nothing is subscribed.
        if (CAudioInterfaceClient* client = mInterfaceClient.resolve()) {
            std::uint32_t id = 0;
            // The registry fills id through the pointer. Storing it makes mRegistryListenId stop
            // being -1, which enables the session and factory lists and choosing.
            client->listenRegistry(registry, this, &id);
            mRegistryListenId = std::int32_t(id);
        }
    }
    CAppData* items = store();
    mStoreName = getAttrStr("store-name");
    // A listener is attached only when both a name and a store exist.
    if (!mStoreName.isEmpty() && items) mBankListListener.attachItem(items, mStoreName);
    // The user item is followed only in flat mode; in tree mode mStoreNameUser stays empty and its
    // load returns at once.
    if (!mIsShowBanks) {
        mStoreNameUser = getAttrStr("store-name-user");
        if (!mStoreNameUser.isEmpty() && items) mUserBankListListener.attachItem(items, mStoreNameUser);
    }
    // This is the first load of both items. onSharedBanksUpdate logs its own errors and returns
    // null.
    TRV_CHECK_CTX(onSharedBanksUpdate(), getFullName());
    return nullptr;
}

void CDynListPresets::releaseLinks() {
    mBankListListener.detach();
    mUserBankListListener.detach();
    // Only an existing subscription is ended. Resetting to -1 makes a second call do nothing.
    if (mRegistryListenId != -1) {
        if (CAudioInterfaceClient* client = mInterfaceClient.resolve())
            client->unlistenRegistry(std::uint32_t(mRegistryListenId));
        mRegistryListenId = -1;
    }
    mInterfaceClient.reset();
    CDynListObject::releaseLinks();
}

CAppData* CDynListPresets::store() const {
    // "is-global-data" chooses between the global store and the local one.
    return mIsGlobalData ? CAppData::globalStore() : CAppData::localStore();
}

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

void CDynListPresets::onRegistryListen() {}

void CDynListPresets::onRegistryUpdate(bool factory, const CString&, const CStringArray& names, std::int32_t current) {
    // Factory updates leave mCurrentProgram alone; only session updates carry the current program.
    if (factory) {
        mFactoryPresetNames = names;
    } else {
        mSessionPresetNames = names;
        mCurrentProgram = current;
    }
    // Clearing itemInfo here makes isItemDisabled rebuild lists with the new names.
    logAndDrop(notifyUpdated());
}

// ---------------------------------------------------------------------------
// Bank lists of application data
// ---------------------------------------------------------------------------

CError* CDynListPresets::onSharedBanksUpdate() {
    // Each item is loaded independently, so a damaged shared item does not stop the user item from
    // loading.
    logAndDrop(loadBankList(mStoreName, false));
    logAndDrop(loadBankList(mStoreNameUser, true));
    return nullptr;
}

CError* CDynListPresets::readBanks(CInputStream& reader, COwnedArray<CAudioPresetBank>& banks) {
    std::uint32_t count = 0;
    TRV_CHECK(CAudioStreamIO::readU32(reader, &count));
    // Each bank takes at least kMinBankBytes. For example, a count of 1000 against 100 remaining
    // bytes is refused before any bank is made.
    if (!CAudioStreamIO::fitsData(reader, count, kMinBankBytes))
        return TRV_ERROR("@trvstr_CDynListPresets_readBanks_CountError Bank count %1 exceeds the data.",
                         CString::fromInt64(std::int64_t(count)));
    // Banks are appended one by one; on the first failing load, the banks already read stay in
    // banks.
    for (std::uint32_t i = 0; i < count; ++i) TRV_CHECK(banks.addNew()->load(reader));
    return nullptr;
}

CError* CDynListPresets::loadBankList(const CString& name, bool user) {
    if (name.isEmpty()) return nullptr;
    CAppData* items = store();
    if (!items) return nullptr;
    CByteBuffer bytes;
    items->read(name, bytes, CAppData::kChunkList, false);
    // No item (or one that could not be decoded): the banks stay.
    if (bytes.size() == 0) return nullptr;
    CMemoryReader reader(bytes);
    COwnedArray<CAudioPresetBank> loaded;
    // Reading into a local array means a partial read never replaces the shown banks.
    if (CError* error = readBanks(reader, loaded))
        return CError::chain(error, __FILE__, __LINE__, getFullName(),
                             "@trvstr_CDynListPresets_loadBankList_Damaged The bank list '%1' is damaged; the banks "
                             "shown stay as they were.",
                             name);
    (user ? mUserBankList : mBankList).swap(loaded);
    TRV_CHECK_CTX(notifyUpdated(), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------

CString CDynListPresets::presetDisplayName(const CString& name) {
    CString prefix, display;
    CAudioParamRegistry::splitPresetName(name, prefix, display);
    // The prefix is discarded, and plainText keeps any markup in the name from being interpreted.
    return CTextMarkup::plainText(display);
}

bool CDynListPresets::isChoosable(const CAudioPreset& preset) const {
    // Without the compatibility check every preset is choosable. Otherwise the preset's entries
    // must suit the mid-side and sidechain flags.
    return !mIsCheckRoutingCompatibility || CAudioPreset::isApplicable(preset.entries, mIsMidSide, mIsSidechain);
}

void CDynListPresets::addBankPresetTexts(const CAudioPresetBank& bank, std::int32_t listId, CStringArray& texts) {
    for (const CAudioPreset* preset : bank.presets) {
        if (!preset) continue;
        if (isChoosable(*preset)) {
            texts.addCopy(presetDisplayName(preset->name));
        } else {
            // texts.count() is the index this item will get in the whole list, counting earlier
            // banks and the separator. For example, with 3 shared presets and the separator at 3,
            // the user bank's first preset is item 4.
            itemInfo[listId][texts.count()].isDisabled = true;
            texts.addCopy(CString("(n/a) ") + presetDisplayName(preset->name));
        }
    }
}

bool CDynListPresets::isUserBankShown() const {
    // The user bank shows only when its item is named, loaded and its first bank has presets.
    return !mStoreNameUser.isEmpty() && !mUserBankList.isEmpty() && mUserBankList[0].presets.count() > 0;
}

void CDynListPresets::getItemTexts(std::int32_t listId, CStringArray& texts) {
    // The list counts as built even when none of its items is disabled.
    itemInfo.findOrInsert(listId);
    if (!mIsShowBanks) {
        // In flat mode only list 0 has items; every other id stays empty.
        if (listId != kBankListId) return;
        if (!mBankList.isEmpty()) addBankPresetTexts(mBankList[0], listId, texts);
        if (isUserBankShown()) {
            // The separator takes an index of its own, which flatPreset skips by subtracting 1.
            texts.addCopy(CValueList::kSeparatorLine);
            addBankPresetTexts(mUserBankList[0], listId, texts);
        }
        return;
    }
    if (listId == kBankListId) {
        // Item 0 opens list 1 and item 1 opens list 2. Shared bank k is item 2 + k and opens list
        // 3 + k (see getSubListId).
        texts.addCopy(CString("Session Bank"));
        texts.addCopy(CString("Factory ROM"));
        for (const CAudioPresetBank* bank : mBankList)
            texts.addCopy(bank ? CTextMarkup::plainText(bank->name) : CString::emptyString);
        return;
    }
    if (listId == kSessionListId || listId == kFactoryListId) {
        // Without a registry subscription these lists stay empty.
        if (mRegistryListenId == -1) return;
        for (const CString* name : listId == kSessionListId ? mSessionPresetNames : mFactoryPresetNames)
            texts.addCopy(presetDisplayName(name ? *name : CString::emptyString));
        return;
    }
    // The subtraction is done in 64 bits, so an id near the int32 minimum cannot overflow. List 3
    // gives k = 0, the first shared bank.
    const std::int64_t k = std::int64_t(listId) - kFirstSharedBankListId;
    if (k >= 0 && k < mBankList.count()) {
        addBankPresetTexts(mBankList[int(k)], listId, texts);
        return;
    }
    // An unknown id gives a single disabled line naming the id, instead of texts that could be
    // chosen.
    texts.clear();
    texts.addCopy(CString("Invalid list identifier ") + CString::fromInt(listId));
    itemInfo[listId][0].isDisabled = true;
}

std::int32_t CDynListPresets::getSelectedIndex(std::int32_t listId) {
    // Only the session list in tree mode has a selection, the program last reported by the
    // registry.
    return listId == kSessionListId && mIsShowBanks ? mCurrentProgram : -1;
}

std::int32_t CDynListPresets::getSubListId(std::int32_t parentListId, std::int32_t item) {
    // The root always opens list 0.
    if (parentListId == -1) return kBankListId;
    // Tree items map to list ids by +1, so item 0 opens 1, item 1 opens 2 and item 2 + k opens 3 +
    // k.
    if (parentListId == kBankListId && mIsShowBanks) return item + 1;
    return -1;
}

// ---------------------------------------------------------------------------
// Choosing
// ---------------------------------------------------------------------------

const CAudioPreset* CDynListPresets::flatPreset(std::int32_t index) const {
    // Over what the flat list shows: the first shared bank's presets, the
    // separator when the second item's bank follows, that bank's presets.
    if (index < 0) return nullptr;
    // shared is nonzero only when mBankList has a first bank, so mBankList[0] is indexed only
    // then.
    const std::int32_t shared = mBankList.isEmpty() ? 0 : mBankList[0].presets.count();
    if (index < shared) return mBankList[0].presets.at(index);
    if (!isUserBankShown()) return nullptr;
    // The -1 skips the separator. With 3 shared presets, index 3 gives user -1 (null, the
    // separator) and index 4 gives user 0.
    const std::int32_t user = index - shared - 1;
    const COwnedArray<CAudioPreset>& presets = mUserBankList[0].presets;
    return user >= 0 && user < presets.count() ? presets.at(user) : nullptr;
}

CError* CDynListPresets::onActivatePreset(CAttrMap& args) {
    // Without a subscription there is no registry id to address, so choosing does nothing.
    if (mRegistryListenId == -1) return nullptr;
    CAudioInterfaceClient* client = mInterfaceClient.resolve();
    if (!client) return nullptr;
    const auto id = std::uint32_t(mRegistryListenId);
    std::int32_t list = -1;
    if (mIsShowBanks)
        if (const CAttrValue* listArg = args.findAttr("list-id")) list = listArg->getInt() - 1;
    const CAttrValue* indexArg = args.findAttr("index");
    // A missing "index" counts as the first item.
    const std::int32_t index = indexArg ? indexArg->getInt() : 0;
    if (index < 0) return nullptr;

    if (list == 0) {
        if (index < mSessionPresetNames.count()) client->setCurrentProgram(id, index);
        return nullptr;
    }
    if (list == 1) {
        if (index < mFactoryPresetNames.count()) client->activateFactoryPreset(id, index);
        return nullptr;
    }
    const CAudioPreset* preset = nullptr;
    if (!mIsShowBanks) {
        preset = flatPreset(index);
    } else if (list >= 2 && list - 2 < mBankList.count()) {
        const COwnedArray<CAudioPreset>& presets = mBankList[list - 2].presets;
        if (index < presets.count()) preset = presets.at(index);
    }
    // Checking again means an item shown as "(n/a)" cannot be activated even by an event sent
    // directly. The preset goes out with every flag bit set.
    if (preset && isChoosable(*preset)) client->activatePreset(id, *preset, kAllFlags);
    return nullptr;
}
