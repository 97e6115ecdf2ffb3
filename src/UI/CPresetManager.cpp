/*
 * Manages preset banks for an editor window. The bank list shows two fixed rows (the session bank
 * and factory ROM, whose names come from registry updates) followed by the shared banks read from
 * a store item; the preset list shows the selected bank's presets. Shared banks are read by
 * loadSharedBanks and changed only through changeSharedBanks, which does a read-modify-write
 * inside the store's update and applies the change to another writer's banks when the item changed
 * on disk. Window-local bank serials and the persisted store ids are carried across rereads by
 * carrySerials and matchRecords, so the selection, the edited preset and pending requests follow
 * their items. onPresetUpdate rebuilds both lists and the buttons after every change.
 */
#include "UI/CPresetManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CFileDialog.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CTextMarkup.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"

namespace {

// Bytes a bank takes at least: its name's length and its preset count.
constexpr std::uint64_t kMinManagedBankBytes = 8;

// With a bank list, the shared bank at row i + 2 is mSharedBanks[i]; bankIndex subtracts the two
// fixed rows.
const char* const kSessionBank = "Session Bank";
const char* const kFactoryRom = "Factory ROM";

void logManagerError(CError* error) { CError::logAndDestroy(error); }

}  // namespace

// An absent attribute reads as false.
bool CPresetManager::argBool(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

CString CPresetManager::argText(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getText() : CString();
}

// An absent or non-integer argument gives -1, which a caller cannot tell apart from an explicit
// -1.
std::int32_t CPresetManager::argInt(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    if (!value) return -1;
    bool ok = false;
    const std::int32_t number = value->getInt(&ok);
    return ok ? number : -1;
}

// The preset is written to a sequential buffer first; out is filled only after the save has
// returned without an error.
CError* CPresetManager::serialise(const CAudioPreset& preset, CByteBuffer& out) {
    CWriteSeqBuffer buffer;
    TRV_CHECK(preset.save(buffer));
    buffer.getData(out);
    return nullptr;
}

CError* CPresetManager::serialise(const CAudioPresetBank& bank, CByteBuffer& out) {
    CWriteSeqBuffer buffer;
    TRV_CHECK(bank.save(buffer));
    buffer.getData(out);
    return nullptr;
}

// The _ARGS bindings pass the event's attribute map to the handler; the others take none.
TRV_CLASS_INFO_BEGIN(CPresetManager)
    TRV_BIND_EVENT_ARGS("bank-add", onBankAdd);
    TRV_BIND_EVENT("bank-can-rename", onBankCanRename);
    TRV_BIND_EVENT("bank-delete", onBankDelete);
    TRV_BIND_EVENT("bank-edit-shown", onBankEditShown);
    TRV_BIND_EVENT("bank-load", onBankLoad);
    TRV_BIND_EVENT_ARGS("bank-rename", onBankRename);
    TRV_BIND_EVENT("bank-save", onBankSave);
    TRV_BIND_EVENT("bank-sort", onBankSort);
    TRV_BIND_EVENT_ARGS("perform-bank-load", onPerformBankLoad);
    TRV_BIND_EVENT_ARGS("perform-bank-save", onPerformBankSave);
    TRV_BIND_EVENT_ARGS("perform-preset-load", onPerformPresetLoad);
    TRV_BIND_EVENT_ARGS("perform-preset-save", onPerformPresetSave);
    TRV_BIND_EVENT("preset-activate", onPresetActivate);
    TRV_BIND_EVENT_ARGS("preset-add", onPresetAdd);
    TRV_BIND_EVENT("preset-can-rename", onPresetCanRename);
    TRV_BIND_EVENT("preset-delete", onPresetDelete);
    TRV_BIND_EVENT("preset-edit-shown", onPresetEditShown);
    TRV_BIND_EVENT("preset-load", onPresetLoad);
    TRV_BIND_EVENT_ARGS("preset-rename", onPresetRename);
    TRV_BIND_EVENT("preset-replace", onPresetReplace);
    TRV_BIND_EVENT("preset-save", onPresetSave);
    TRV_BIND_EVENT("preset-set-default", onPresetSetDefault);
    TRV_BIND_EVENT("preset-update", onPresetUpdate);
    TRV_BIND_EVENT("shared-banks-update", onSharedBanksUpdate);
TRV_CLASS_INFO_END

void CPresetManagerListListener::onUpdate(const CUpdateInfo*) {
    // The flag is set on the writing thread before the event is posted. onSharedBanksUpdate and
    // the reload in onPresetUpdate clear it on the window's thread.
    owner->mSharedBanksChanged.store(true, std::memory_order_release);
    CAttrMap args;
    owner->postBridgedEvent(owner->getFullName(), CString("shared-banks-update"), args);
}

CPresetManager::CPresetManager() : mListListener(this) {}

CPresetManager::~CPresetManager() { mListListener.detach(); }

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

CError* CPresetManager::init() {
    TRV_CHECK_CTX(CWinDrag::init(), getFullName());
    mIsCheckRoutingCompatibility = getAttrBool("is-check-routing-compatibility");
    mIsMidSide = getAttrBool("is-mid-side");
    mIsSidechain = getAttrBool("is-sidechain");
    mInterfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    mInterfaceClient.isRequired = true;
    // The group selector is optional (false), so currentGroup falls back to kNone.
    TRV_CHECK_CTX(findObjectByAttr(&mGroupSelector, CString("group-selector"), false), getFullName());
    mIsGlobalData = getAttrBool("is-global-data");
    const CString self = getFullName();
    // The manager's own "on-…" events are rerouted to the matching perform-* handlers, which take
    // the event's arguments.
    listenObject(self, CString("on-bank-load"), CString("perform-bank-load"));
    listenObject(self, CString("on-bank-save"), CString("perform-bank-save"));
    listenObject(self, CString("on-preset-load"), CString("perform-preset-load"));
    listenObject(self, CString("on-preset-save"), CString("perform-preset-save"));
    return nullptr;
}

CError* CPresetManager::initChilds() {
    TRV_CHECK_CTX(CWinDrag::initChilds(), getFullName());
    // Paths are relative to this object. For example, "bank-buttons-path" "buttons" with child
    // "add" looks up ".buttons.add". An empty attribute gives null.
    auto findView = [this](const char* attr, const char* child) -> CObject* {
        const CString& path = getAttrStr(attr);
        if (path.isEmpty()) return nullptr;
        CString full = CString(".") + path;
        if (child) full = full + "." + child;
        return findObject(full);
    };
    // The bank list is optional. Without it, the only shared bank shown is index 0, and bankIndex
    // returns 0.
    mBankList = dynamic_cast<CTextView*>(findView("bank-list-path", nullptr));
    mPresetList = dynamic_cast<CTextView*>(findView("preset-list-path", nullptr));
    // The preset list is required: every later refresh and button update reads its text wrapper.
    if (!mPresetList)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CPresetManager_initChilds_NoPresetList No preset list view found.");

    const CString update("preset-update");
    listenObject(mPresetList->getFullName(), CString("selected-paragraph-changed"), update);
    if (mBankList) {
        listenObject(mBankList->getFullName(), CString("selected-paragraph-changed"), update);
        listenObject(mBankList->getFullName(), CString("paragraph-text-changed"), CString("bank-rename"));
        listenObject(mBankList->getFullName(), CString("editbox-shown"), CString("bank-edit-shown"));
    }
    listenObject(mPresetList->getFullName(), CString("paragraph-dbl-clicked"), CString("preset-activate"));
    listenObject(mPresetList->getFullName(), CString("paragraph-text-changed"), CString("preset-rename"));
    listenObject(mPresetList->getFullName(), CString("editbox-shown"), CString("preset-edit-shown"));

    const char* const bankButtons[] = {"add", "delete", "load", "save"};
    const char* const presetButtons[] = {"add", "delete", "replace", "load", "save", "activate", "set-default"};
    // Bank buttons fill the first four slots and preset buttons start at kPresetAdd. A view that
    // is not found leaves a null slot, which updateButtons skips.
    for (int i = 0; i < 4; ++i) mButtons[i] = dynamic_cast<CView*>(findView("bank-buttons-path", bankButtons[i]));
    for (int i = 0; i < 7; ++i)
        mButtons[kPresetAdd + i] = dynamic_cast<CView*>(findView("preset-buttons-path", presetButtons[i]));

    const CString& registry = getAttrStr("param-registry");
    if (!registry.isEmpty()) {
        // Without a client (the target logs it) nothing is subscribed.
        if (CAudioInterfaceClient* client = mInterfaceClient.resolve()) {
            std::uint32_t id = kNone;
            client->listenRegistry(registry, this, &id);
            mRegistryListenId = id;
        }
    }
    mStoreName = getAttrStr("store-name");
    // The list listener is attached only when there is both a store name and a store.
    if (!mStoreName.isEmpty() && sharedStore()) mListListener.attachItem(sharedStore(), mStoreName);
    // A damaged item is shown to the user, but init goes on with no shared banks.
    if (CError* error = loadSharedBanks(true)) reportDamagedItem(error);
    TRV_CHECK_CTX(onPresetUpdate(), getFullName());
    // restoreSelection runs after the lists are filled, because it checks the remembered bank row
    // against the current row count.
    if (mBankList) TRV_CHECK_CTX(restoreSelection(), getFullName());
    return nullptr;
}

void CPresetManager::releaseLinks() {
    // The selection is saved only when both lists exist, before the listener and the subscription
    // go.
    if (mBankList && mPresetList) saveSelection();
    mListListener.detach();
    if (mRegistryListenId != kNone) {
        if (CAudioInterfaceClient* client = mInterfaceClient.resolve()) client->unlistenRegistry(mRegistryListenId);
        mRegistryListenId = kNone;
    }
    mInterfaceClient.reset();
    CWinDrag::releaseLinks();
}

CAppData* CPresetManager::sharedStore() const {
    return mIsGlobalData ? CAppData::globalStore() : CAppData::localStore();
}

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

std::int32_t CPresetManager::rowCount(const CTextView* list) {
    // A list without a wrapper, or one marked as having no items, counts zero rows, so the
    // selected-row helpers give -1 instead of a stale index.
    if (!list || !list->getTextWrapper() || list->hasNoItems()) return 0;
    return list->getTextWrapper()->getParagraphCount();
}

std::int32_t CPresetManager::selectedBankRow() const {
    if (!mBankList || rowCount(mBankList) == 0) return -1;
    return mBankList->getTextWrapper()->selectedParagraph;
}

// With a bank list, session and factory rows give -2 and -1, and no selection gives -3; only
// values from 0 up are shared banks.
std::int32_t CPresetManager::bankIndex() const { return mBankList ? selectedBankRow() - 2 : 0; }

std::int32_t CPresetManager::selectedPresetRow() const {
    if (rowCount(mPresetList) == 0) return -1;
    return mPresetList->getTextWrapper()->selectedParagraph;
}

// Only the part after the identifier prefix is returned for display.
CString CPresetManager::getDisplayName(const CString& name) {
    CString prefix, display;
    CAudioParamRegistry::splitPresetName(name, prefix, display);
    return display;
}

// Builds a file name from a preset or bank name, capped both in characters and in UTF-8 bytes.
CString CPresetManager::suggestedFileName(const CString& text) {
    CString out;
    std::int32_t bytes = 0;
    for (int i = 0; i < text.length() && out.length() < kMaxSuggestedNameLength; ++i) {
        const char32_t c = text.charAt(i);
        // Control characters, DEL and both slashes are dropped anywhere. For example, "..My/Pad"
        // becomes "MyPad".
        if (c < 0x20 || c == 0x7F || c == U'/' || c == U'\\') continue;
        if (out.isEmpty() && (c == U'.' || c == U' ')) continue;
        // A file name holds at most 255 bytes (UTF-8), an extension included.
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // The first character that would overflow the byte limit ends the name, rather than being
        // skipped in favour of shorter ones.
        if (bytes > kMaxSuggestedNameBytes) break;
        out.append(text.substring(i, 1));
    }
    return out;
}

void CPresetManager::getBankPresetNames(std::int32_t index, CStringArray& rows) const {
    rows.clear();
    // An index that is not a shared bank leaves rows empty.
    if (!isSharedBank(index)) return;
    for (const CAudioPreset* preset : mSharedBanks[index].presets) {
        const CString text = CTextMarkup::plainText(getDisplayName(preset->name));
        // Presets that do not fit the mid-side or sidechain layout stay in the list as disabled
        // "(n/a)" rows, so row r still means presets[r].
        if (mIsCheckRoutingCompatibility && !CAudioPreset::isApplicable(preset->entries, mIsMidSide, mIsSidechain))
            rows.addCopy(CString(CValueList::kDisabledPrefix) + "(n/a) " + text);
        else
            rows.addCopy(text);
    }
}

void CPresetManager::revealListSelection(CTextView* list) {
    if (list) list->revealSelectedParagraph();
}

std::uint32_t CPresetManager::currentGroup() const {
    return mGroupSelector ? std::uint32_t(mGroupSelector->getCurrentGroup()) : kNone;
}

// The counter is incremented first, so the first id is 1. The returned id keys the stored copy,
// whose preset row replaceSharedBanks keeps up to date.
std::uint32_t CPresetManager::newRequest(const CPresetManagerRequest& request) {
    ++mRequestCounter;
    mPendingRequests.findOrInsert(std::int32_t(mRequestCounter))->value = request;
    return mRequestCounter;
}

// Accepts a preset whose identifier equals the registry's. One carrying the "preset-id-compat"
// identifier is renamed in place to the current prefix and accepted. Before any registry update,
// mPresetIdPrefix is empty and every other preset is rejected.
bool CPresetManager::checkPresetId(CAudioPreset& preset) const {
    CString identifier, display;
    CAudioParamRegistry::splitPresetName(preset.name, identifier, display);
    const CString& compatible = getAttrStr("preset-id-compat");
    if (!compatible.isEmpty() && identifier == compatible) {
        preset.name = mPresetIdPrefix + ":" + display;
        return true;
    }
    return !mPresetIdPrefix.isEmpty() && identifier == mPresetIdPrefix;
}

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------

CError* CPresetManager::report(const char* eventName, CAttrMap* args) {
    TRV_CHECK_CTX(runCommand(CString(eventName), args), getFullName());
    return nullptr;
}

void CPresetManager::reportAndLog(const char* eventName) { logManagerError(report(eventName)); }

void CPresetManager::reportDamagedItem(CError* error) {
    if (!error) return;
    CError::log(error);
    showErrorWindow(error, CString("Shared banks"), false);
}

// ---------------------------------------------------------------------------
// Shared banks
// ---------------------------------------------------------------------------

CError* CPresetManager::readBankList(CInputStream& stream, COwnedArray<CAudioPresetBank>& banks) {
    // Item layout: a u32 bank count, each bank's record, then the optional "aids" tail.
    std::uint32_t count = 0;
    TRV_CHECK(CAudioStreamIO::readU32(stream, &count));
    // fitsData rejects a count whose minimum size would exceed the remaining data before anything
    // is allocated. For example, a count of 1000 needs at least 8000 bytes.
    if (!CAudioStreamIO::fitsData(stream, count, kMinManagedBankBytes))
        return TRV_ERROR("@trvstr_CPresetManager_readBankList_CountError Bank count %1 exceeds the data.",
                         CString::fromInt64(std::int64_t(count)));
    // Any bank that fails makes the whole read fail; the caller discards the banks read so far.
    for (std::uint32_t i = 0; i < count; ++i) TRV_CHECK(banks.addNew()->load(stream));
    // A tail that is missing or does not fit never fails the read.
    readStoreIds(stream, banks);
    return nullptr;
}

namespace {

// The identities of the banks and presets follow the banks in the item, where
// readers that do not know them never look: "aids", then per bank its id, its
// preset count and the ids of its presets (u64 and u32, little-endian).
constexpr std::uint32_t kStoreIdsTag = appDataChunkId("aids");

}  // namespace

void CPresetManager::readStoreIds(CInputStream& stream, COwnedArray<CAudioPresetBank>& banks) {
    // All or nothing: ids that do not fit the banks, or repeat, are not
    // used (the banks are then matched by content).
    CArray<std::uint64_t> ids;
    // An empty list has no tail, because serialiseBankList writes none, so nothing is read past
    // the count.
    bool ok = !banks.isEmpty();
    std::uint32_t tag = 0;
    if (ok) {
        CError* error = CAudioStreamIO::readU32(stream, &tag);
        ok = !error && tag == kStoreIdsTag;
        CError::destroy(error);
    }
    for (int b = 0; ok && b < banks.count(); ++b) {
        std::uint64_t id = 0;
        std::uint32_t count = 0;
        CError* error = CAudioStreamIO::readU64(stream, &id);
        if (!error) error = CAudioStreamIO::readU32(stream, &count);
        // Zero is rejected because 0 means "no identity" everywhere else. A preset count that
        // differs from the loaded bank's rejects the whole tail.
        ok = !error && id != 0 && count == std::uint32_t(banks[b].presets.count());
        CError::destroy(error);
        if (ok) ids.add(id);
        for (std::uint32_t p = 0; ok && p < count; ++p) {
            error = CAudioStreamIO::readU64(stream, &id);
            ok = !error && id != 0;
            CError::destroy(error);
            if (ok) ids.add(id);
        }
    }
    // Any failure leaves every storeId exactly as the bank and preset loads set it.
    if (!ok) return;
    // Duplicates are checked across banks and presets together.
    CMap<std::uint64_t, std::uint8_t> seen;
    for (std::uint64_t id : ids) {
        if (seen.contains(id)) return;
        seen.findOrInsert(id)->value = 1;
    }
    // The ids were gathered in the same order they are handed out here: each bank's id, then the
    // ids of its presets.
    int next = 0;
    for (CAudioPresetBank* bank : banks) {
        bank->storeId = ids[next++];
        for (CAudioPreset* preset : bank->presets) preset->storeId = ids[next++];
    }
}

std::uint64_t CPresetManager::newStoreId() {
    // Processes that share a bank make identities apart from each other: each
    // comes from the system's random source (no generator state kept, which
    // would sit in the module's thread-local storage).
    std::random_device device;
    std::uint64_t id = 0;
    while (id == 0) id = (std::uint64_t(device()) << 32) | device();
    return id;
}

CError* CPresetManager::loadSharedBanks(bool reread) {
    CAppData* store = sharedStore();
    // Without a store name or a store there is nothing to read, and that is not an error.
    if (mStoreName.isEmpty() || !store) return nullptr;
    CByteBuffer bytes;
    store->read(mStoreName, bytes, CAppData::kChunkList, reread);
    // A file that did not decode (the store logged it, may have served its
    // cached copy, and keeps the file aside at the next write).
    if (store->isItemDamaged(mStoreName))
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CPresetManager_loadSharedBanks_Unreadable The shared banks '%1' could not be "
                             "read; the banks shown stay as they were.",
                             mStoreName);
    // An empty item leaves the banks shown unchanged.
    if (bytes.size() == 0) return nullptr;
    CMemoryReader reader(bytes);
    COwnedArray<CAudioPresetBank> loaded;
    if (CError* error = readBankList(reader, loaded)) {
        store->markItemDamaged(mStoreName);
        return CError::chain(error, __FILE__, __LINE__, getFullName(),
                             "@trvstr_CPresetManager_loadSharedBanks_Damaged The shared banks '%1' are damaged; the "
                             "banks shown stay as they were.",
                             mStoreName);
    }
    // Serials are carried from the banks shown before the swap, so the selection and pending
    // requests can follow them.
    CArray<std::uint64_t> serials;
    carrySerials(loaded, serials);
    replaceSharedBanks(loaded, serials);
    // The exact bytes are kept, so changeSharedBanks can tell whether another writer has changed
    // the item since.
    mKnownBytes = bytes;
    TRV_CHECK_CTX(onPresetUpdate(), getFullName());
    return nullptr;
}

namespace {

// Empty buffers compare equal without calling memcmp on their data pointers.
bool sameBytes(const CByteBuffer& a, const CByteBuffer& b) {
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The banks, then their identities (every bank and preset has one).
CError* serialiseBankList(const COwnedArray<CAudioPresetBank>& banks, CByteBuffer& out) {
    CWriteSeqBuffer buffer;
    TRV_CHECK(CAudioStreamIO::writeU32(buffer, std::uint32_t(banks.count())));
    for (const CAudioPresetBank* bank : banks) TRV_CHECK(bank->save(buffer));
    // An empty list gets no tail, which is what readStoreIds expects.
    if (!banks.isEmpty()) {
        TRV_CHECK(CAudioStreamIO::writeU32(buffer, kStoreIdsTag));
        for (const CAudioPresetBank* bank : banks) {
            TRV_CHECK(CAudioStreamIO::writeU64(buffer, bank->storeId));
            TRV_CHECK(CAudioStreamIO::writeU32(buffer, std::uint32_t(bank->presets.count())));
            for (const CAudioPreset* preset : bank->presets)
                TRV_CHECK(CAudioStreamIO::writeU64(buffer, preset->storeId));
        }
    }
    buffer.getData(out);
    return nullptr;
}

}  // namespace

// Runs change on a copy of the banks and their serials, writes the result through the store, and
// adopts it only when it was stored. The change returns whether it changed anything and may call
// refuse to explain why it did not. Returns true only for a change that was both made and stored.
bool CPresetManager::changeSharedBanks(const BankChange& change) {
    COwnedArray<CAudioPresetBank> banks;
    CArray<std::uint64_t> serials;
    CByteBuffer written;
    CByteBuffer taken;  // another writer's item, taken into the window
    bool ran = false;
    bool changed = false;
    CError* error = nullptr;
    // From the window's banks, or from the item when another writer
    // changed it since the window read or wrote it.
    auto apply = [&](const CByteBuffer* disk) {
        // Each run starts again from the window's banks and clears the previous run's refusal,
        // taken bytes and error, so running it again leaves nothing of an earlier run.
        ran = true;
        mRefusal = CString();
        banks = mSharedBanks;
        serials = mBankSerials;
        taken.clear();
        // Disk bytes equal to mKnownBytes mean no other writer changed the item, so the window's
        // banks are used.
        if (disk && disk->size() > 0 && !sameBytes(*disk, mKnownBytes)) {
            CMemoryReader reader(*disk);
            COwnedArray<CAudioPresetBank> loaded;
            // A disk item that does not read falls back to the window's banks.
            if (CError* damage = readBankList(reader, loaded)) {
                // Unusable: kept aside by the write, which holds the
                // window's banks.
                CError::logAndDestroy(damage);
                sharedStore()->markItemDamaged(mStoreName);
            } else {
                // The serials are matched to the other writer's banks, so a change that looks
                // banks up by serial finds them there.
                carrySerials(loaded, serials);
                banks.swap(loaded);
                taken = *disk;
            }
        }
        // Only a change that was made gives new banks and presets (storeId 0) their identities and
        // gets serialised.
        changed = change(banks, serials);
        // What the change made gets its identity.
        if (changed)
            for (CAudioPresetBank* bank : banks) {
                if (!bank->storeId) bank->storeId = newStoreId();
                for (CAudioPreset* preset : bank->presets)
                    if (!preset->storeId) preset->storeId = newStoreId();
            }
        CError::destroy(error);
        // The error of the previous run was destroyed above; this one survives only if the
        // serialisation itself failed.
        error = changed ? serialiseBankList(banks, written) : nullptr;
        return changed && !error;
    };
    CAppData* store = sharedStore();
    // With no store the cause is that there is no folder; otherwise kOther stands unless update
    // reports something more exact.
    CAppData::WriteFailure failure = store ? CAppData::WriteFailure::kOther : CAppData::WriteFailure::kNoFolder;
    // Without a store name, the change counts as stored and lives only in the window. With a name
    // but no store, stored stays false and the change is reported as not stored.
    bool stored = mStoreName.isEmpty();
    if (!stored && store)
        stored = store->update(
            mStoreName, this, CAppData::kChunkList,
            [&](CByteBuffer& bytes, bool damaged) {
                // A damaged item is not read, so apply uses the window's banks. apply's false,
                // meaning no change or a serialisation error, is passed on as the callback's
                // result.
                if (!apply(damaged ? nullptr : &bytes)) return false;
                bytes = written;
                return true;
            },
            &failure);
    // Without the store (or before it could read) the window's banks
    // change alone.
    if (!ran) apply(nullptr);
    // The refusal is taken and cleared here, so it outlives neither this call nor a later one.
    const CString refusal = mRefusal;
    mRefusal = CString();
    // Made and stored: the window adopts the new banks, and their bytes become the known ones.
    if (changed && stored) {
        replaceSharedBanks(banks, serials);
        mKnownBytes = written;
    } else if (changed) {
        // Nothing of the change is on disk: the window shows what is.
        const CString cause = error ? CString("the banks could not be written out")
                              : store ? store->describeFor(failure) : CString(CAppData::describe(failure));
        logManagerError(error);
        error = nullptr;
        reportStoreFailure("Shared banks", cause);
        // The reread shows what is actually on disk in place of the change that was not stored.
        if (CError* reload = loadSharedBanks(true)) reportDamagedItem(reload);
    } else if (taken.size() > 0) {
        // Not made: the window shows the item as the other writer left it.
        replaceSharedBanks(banks, serials);
        // Nothing was made, but the other writer's item that was read is adopted, so it is not
        // taken again.
        mKnownBytes = taken;
    }
    CError::destroy(error);
    // A refusal is shown only when nothing changed.
    if (!changed && !refusal.isEmpty()) {
        CAttrMap args;
        args.getOrCreate("message-text")->value.setText(refusal);
        logManagerError(report("error-change-refused", &args));
    }
    // The lists and buttons are refreshed on every path.
    logManagerError(onPresetUpdate());
    return changed && stored;
}

// Only the first "%1" is replaced, by the name as plain text. The false result lets a change
// return refuse(...) directly.
bool CPresetManager::refuse(const char* format, const CString& name) {
    mRefusal = CString(format);
    const int at = mRefusal.find("%1");
    if (at >= 0) mRefusal.replace(at, 2, CTextMarkup::plainText(name));
    return false;
}

void CPresetManager::reportStoreFailure(const char* title, const CString& cause) {
    CAttrMap args;
    args.getOrCreate("message-title")->value.setText(CString(title));
    args.getOrCreate("message-text")
        ->value.setText(CString("Your change was not stored:[BR]") + CTextMarkup::plainText(cause) + ".");
    logManagerError(report("error-store-write", &args));
}

// Linear search; gives -1 when the serial is absent.
std::int32_t CPresetManager::findSerial(const CArray<std::uint64_t>& serials, std::uint64_t serial) {
    for (int i = 0; i < serials.count(); ++i)
        if (serials[i] == serial) return i;
    return -1;
}

namespace {

constexpr std::int32_t kUnclear = CPresetManagerRequest::kUnclearRow;

// An xor-then-multiply hash over each byte from a fixed seed. It only skips comparisons that
// cannot match; every same* method still compares the bytes.
std::uint64_t hashOf(const std::uint8_t* data, std::uint32_t size) {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint32_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// A bank or preset as matching sees it: its record, where the record's
// part after the name starts (the name comes first, as a u32 length and
// its bytes), its name and its identity, with a hash of each part.
struct MatchRecord {
    CByteBuffer bytes;
    std::uint32_t bodyStart = 0;
    CString name;
    std::uint64_t id = 0;
    std::uint64_t wholeHash = 0, bodyHash = 0, nameHash = 0;
    bool sameWhole(const MatchRecord& other) const {
        return wholeHash == other.wholeHash && sameBytes(bytes, other.bytes);
    }
    bool sameBody(const MatchRecord& other) const {
        // bodyStart never exceeds the record's size (matchRecordsOf sets it only when the name
        // fits), so the subtraction cannot wrap.
        const std::uint32_t size = bytes.size() - bodyStart;
        return bodyHash == other.bodyHash && size == other.bytes.size() - other.bodyStart &&
               (size == 0 || std::memcmp(bytes.data() + bodyStart, other.bytes.data() + other.bodyStart, size) == 0);
    }
    bool sameName(const MatchRecord& other) const { return nameHash == other.nameHash && name == other.name; }
    // 0: the same record; 1: renamed, or the same name with other content;
    // kNoMatch: another item.
    static constexpr std::int32_t kNoMatch = 1 << 20;
    std::int32_t costTo(const MatchRecord& other) const {
        // For example, a preset renamed from "Pad" to "Pad 2" with the same settings keeps its
        // body and costs 1; with both changed it costs kNoMatch.
        if (sameWhole(other)) return 0;
        return sameBody(other) || sameName(other) ? 1 : kNoMatch;
    }
};

template <typename Record>
void matchRecordsOf(const COwnedArray<Record>& items, std::int32_t count, COwnedArray<MatchRecord>& out) {
    // Only the first count items are turned into records, so index i here is index i of items.
    for (std::int32_t i = 0; i < count; ++i) {
        MatchRecord& record = *out.addNew();
        record.name = items[i].name;
        record.id = items[i].storeId;
        if (CError* error = CPresetManager::serialise(items[i], record.bytes)) {
            CError::logAndDestroy(error);
            continue;
        }
        // The name's length is read little-endian from the first four bytes. For example, a name
        // "Pad" gives length 3 and bodyStart 7. A length that overruns the record leaves bodyStart
        // 0: the whole record is then the body, and the name part is empty.
        if (record.bytes.size() >= 4) {
            const std::uint8_t* b = record.bytes.data();
            const std::uint64_t length = std::uint64_t(b[0]) | std::uint64_t(b[1]) << 8 | std::uint64_t(b[2]) << 16 |
                                         std::uint64_t(b[3]) << 24;
            if (length + 4 <= record.bytes.size()) record.bodyStart = std::uint32_t(length + 4);
        }
        // The name hash covers the length prefix and the name bytes; sameName still compares the
        // names themselves.
        record.wholeHash = hashOf(record.bytes.data(), record.bytes.size());
        record.bodyHash = hashOf(record.bytes.data() + record.bodyStart, record.bytes.size() - record.bodyStart);
        record.nameHash = hashOf(record.bytes.data(), record.bodyStart);
    }
}

// The largest alignment worked out (rows times columns).
constexpr std::int64_t kMaxAlignmentCells = 1 << 20;

// Matches the items of from listed in p with those of into listed in q by
// content, where no identity tells them apart.
// 1. Items with the same record (alike: one item, or several that only
//    their order told apart) are those items where into holds as many
//    unchanged copies of it (which of the copies is which changes
//    nothing). Several alike items whose copies are fewer or more cannot
//    be told apart (kUnclear) wherever one of them may be in into: their
//    order tells nothing, since a writer without identities may have
//    renamed one and sorted, so that the one left moved.
// 2. The rest keep their order: of all the ways to pair them in order
//    (unchanged costs nothing, renamed or changed under its name 1, gone
//    or new 1) only the cheapest count. An item paired the same way in all
//    of them is matched (or gone); one paired differently in two of them
//    cannot be told apart: kUnclear.
// 3. What is left is matched where its part after the name, else its
//    name, occurs once among what is left on each side.
void matchByContent(const COwnedArray<MatchRecord>& from, const COwnedArray<MatchRecord>& into,
                    const CArray<std::int32_t>& p, const CArray<std::int32_t>& q, CArray<std::int32_t>& to,
                    CArray<std::uint8_t>& taken) {
    using Same = bool (MatchRecord::*)(const MatchRecord&) const;
    using Key = std::uint64_t MatchRecord::*;
    // Items of from (to == -1) and into (not taken) of p and q that are
    // alone with their key on both sides are matched.
    auto matchUnique = [&](Same same, Key key) {
        // Only items still unmatched are counted, so keys taken earlier do not block later ones.
        CMap<std::uint64_t, std::int32_t> fromCount, intoCount;
        for (std::int32_t i : p)
            if (to[i] == -1) ++fromCount.findOrInsert(from[i].*key)->value;
        for (std::int32_t j : q)
            if (!taken[j]) ++intoCount.findOrInsert(into[j].*key)->value;
        for (std::int32_t i : p) {
            if (to[i] != -1 || fromCount.findOrInsert(from[i].*key)->value != 1) continue;
            const auto* n = intoCount.find(from[i].*key);
            if (!n || n->value != 1) continue;
            // The key counts come from hashes, but pairing uses the real comparison, so a hash
            // collision cannot pair unequal items.
            for (std::int32_t j : q)
                if (!taken[j] && (from[i].*same)(into[j])) {
                    to[i] = j;
                    taken[j] = 1;
                    break;
                }
        }
    };
    // Step 1. An item's group is named by the first item of from with its
    // record (hashes first; a hash that two records share falls back to a
    // search of the groups).
    CArray<std::int32_t> firsts;
    CMap<std::uint64_t, std::int32_t> firstByHash;
    // firstByHash keeps only the first group for each hash. A record sharing that hash but not the
    // bytes searches all group firsts one by one.
    auto groupFor = [&](const MatchRecord& record) -> std::int32_t {
        const auto* node = firstByHash.find(record.wholeHash);
        if (!node) return -1;
        if (from[node->value].sameWhole(record)) return node->value;
        for (std::int32_t f : firsts)
            if (from[f].sameWhole(record)) return f;
        return -1;
    };
    CArray<std::int32_t> groupOf, members, copies, nextCopy;
    groupOf.setCount(from.count());
    members.setCount(from.count());
    copies.setCount(from.count());
    nextCopy.setCount(into.count());
    // groupOf -1 marks items outside p or already matched; step 1 ignores them.
    for (std::int32_t i = 0; i < from.count(); ++i) groupOf[i] = -1;
    for (std::int32_t i : p) {
        if (to[i] != -1) continue;
        std::int32_t f = groupFor(from[i]);
        if (f < 0) {
            f = i;
            firsts.add(i);
            if (!firstByHash.find(from[i].wholeHash)) firstByHash.findOrInsert(from[i].wholeHash)->value = i;
        }
        groupOf[i] = f;
        // A group's size is counted at its first item.
        ++members[f];
    }
    // The unchanged copies of each group's record in into, in order
    // (firstCopy[f], then nextCopy).
    CArray<std::int32_t> firstCopy;
    firstCopy.setCount(from.count());
    for (std::int32_t f : firsts) firstCopy[f] = -1;
    // Walking q backwards and pushing each copy onto the head leaves every chain in q's forward
    // order.
    for (std::int32_t k = q.count() - 1; k >= 0; --k) {
        const std::int32_t j = q[k];
        // Into items join a group only by an identical record, and only while they are not taken.
        const std::int32_t f = taken[j] ? -1 : groupFor(into[j]);
        if (f < 0) continue;
        nextCopy[j] = firstCopy[f];
        firstCopy[f] = j;
        ++copies[f];
    }
    CArray<std::int32_t> alike;  // first items of the groups of several that are left
    // A group of one is never in alike, even when its copies are fewer or more.
    for (std::int32_t f : firsts)
        if (members[f] > 1 && members[f] != copies[f]) alike.add(f);
    // Where members and copies are equal in number, the i-th member takes the i-th copy. For
    // example, two identical "Init" presets before and two unchanged after are paired first with
    // first.
    for (std::int32_t i : p) {
        const std::int32_t f = groupOf[i];
        if (f < 0 || members[f] != copies[f]) continue;
        const std::int32_t j = firstCopy[f];
        firstCopy[f] = nextCopy[j];
        to[i] = j;
        taken[j] = 1;
    }

    // a and b hold the items left unmatched after step 1, in their original order.
    CArray<std::int32_t> a, b;
    for (std::int32_t i : p)
        if (to[i] == -1) a.add(i);
    for (std::int32_t j : q)
        if (!taken[j]) b.add(j);
    const std::int32_t n = a.count(), m = b.count();
    // The alignment is skipped when (n + 1) × (m + 1) exceeds the cap; for example, 1000 by 1000
    // items still fits. Example: a = [A, B] and b = [A, C], with B and C unrelated. A–A costs 0,
    // and dropping B and adding C costs 2, so the total is 2. A has one way and is matched; B has
    // only the drop and is gone.
    if (n > 0 && m > 0 && std::int64_t(n + 1) * (m + 1) <= kMaxAlignmentCells) {
        const std::int32_t w = m + 1;
        CArray<std::int32_t> cost, ahead, behind;
        cost.setCount(n * m);
        ahead.setCount((n + 1) * w);
        behind.setCount((n + 1) * w);
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = 0; j < m; ++j) cost[i * m + j] = from[a[i]].costTo(into[b[j]]);
        // ahead: the cheapest pairing of the first i and j items; behind:
        // of the items from i and j on.
        for (std::int32_t i = 0; i <= n; ++i)
            for (std::int32_t j = 0; j <= m; ++j) {
                // Starting from i + j, meaning all items skipped, makes ahead[0][0] = 0 and gives
                // the edges their values.
                std::int32_t best = i + j;
                if (i > 0) best = std::min(best, ahead[(i - 1) * w + j] + 1);
                if (j > 0) best = std::min(best, ahead[i * w + j - 1] + 1);
                if (i > 0 && j > 0) best = std::min(best, ahead[(i - 1) * w + j - 1] + cost[(i - 1) * m + j - 1]);
                ahead[i * w + j] = best;
            }
        for (std::int32_t i = n; i >= 0; --i)
            for (std::int32_t j = m; j >= 0; --j) {
                std::int32_t best = (n - i) + (m - j);
                if (i < n) best = std::min(best, behind[(i + 1) * w + j] + 1);
                if (j < m) best = std::min(best, behind[i * w + j + 1] + 1);
                if (i < n && j < m) best = std::min(best, behind[(i + 1) * w + j + 1] + cost[i * m + j]);
                behind[i * w + j] = best;
            }
        const std::int32_t total = ahead[n * w + m];
        for (std::int32_t i = 0; i < n; ++i) {
            // ways counts each distinct partner in a cheapest alignment, plus one if some cheapest
            // alignment drops the item; the drop is counted once thanks to the break.
            std::int32_t ways = 0, pair = -1;
            for (std::int32_t j = 0; j < m; ++j) {
                const std::int32_t c = cost[i * m + j];
                if (c < MatchRecord::kNoMatch && ahead[i * w + j] + c + behind[(i + 1) * w + j + 1] == total) {
                    ++ways;
                    pair = j;
                }
            }
            // a[i] is dropped between column j and j + 1 when the cheapest prefix, plus 1, plus
            // the cheapest suffix equals the total.
            for (std::int32_t j = 0; j <= m; ++j)
                if (ahead[i * w + j] + 1 + behind[(i + 1) * w + j] == total) {
                    ++ways;
                    break;
                }
            // Example: a = [X] and b = [Y, Z], both resembling X at cost 1. Either pairing totals
            // 2, so ways is 2 and X is kUnclear.
            if (ways > 1) {
                to[a[i]] = kUnclear;
            } else if (pair >= 0 && ways == 1) {
                to[a[i]] = b[pair];
                taken[b[pair]] = 1;
            }
        }
        // Gone in every cheapest pairing: not left for step 3 either.
        for (std::int32_t i = 0; i < n; ++i)
            if (to[a[i]] == -1) to[a[i]] = -4;
    }
    // Step 3: the body first, then the name; each only for items alone with their key on both
    // sides.
    matchUnique(&MatchRecord::sameBody, &MatchRecord::bodyHash);
    matchUnique(&MatchRecord::sameName, &MatchRecord::nameHash);
    // Alike items that steps 2 and 3 paired by their order, or that any
    // item of into not taken by another could be, cannot be told apart;
    // the items they took are left unmatched (new).
    for (std::int32_t f : alike) {
        bool unclear = false;
        for (std::int32_t i : p)
            if (groupOf[i] == f && (to[i] >= 0 || to[i] == kUnclear)) {
                // A freed into item becomes unmatched and so counts as new.
                if (to[i] >= 0) taken[to[i]] = 0;
                unclear = true;
            }
        // Any free into item resembling the group's record (cost below kNoMatch) could be one of
        // its members, which makes the group unclear.
        for (std::int32_t j : q)
            if (!taken[j] && from[f].costTo(into[j]) < MatchRecord::kNoMatch) unclear = true;
        if (!unclear) continue;
        for (std::int32_t i : p)
            if (groupOf[i] == f) to[i] = kUnclear;
    }
    // The temporary -4 marks of items gone in every alignment return to -1, meaning gone.
    for (std::int32_t i : p)
        if (to[i] == -4) to[i] = -1;
}

// to[i]: where before[i] is in after (-1: gone; kUnclear: it cannot be
// told from another item like it), exact[i] whether it is unchanged. Items
// with identities are matched by them when after has them (an identity
// that after lacks is gone); the others by content (matchByContent).
template <typename Record>
void matchRecords(const COwnedArray<Record>& before, std::int32_t beforeCount, const COwnedArray<Record>& after,
                  CArray<std::int32_t>& to, CArray<std::uint8_t>& exact) {
    COwnedArray<MatchRecord> from, into;
    matchRecordsOf(before, beforeCount, from);
    matchRecordsOf(after, after.count(), into);
    to.clear();
    exact.clear();
    CArray<std::uint8_t> taken;
    for (std::int32_t i = 0; i < beforeCount; ++i) {
        to.add(-1);
        exact.add(0);
    }
    // Identities are used only when after has at least one item and every item of after has one.
    bool afterHasIds = into.count() > 0;
    for (std::int32_t j = 0; j < into.count(); ++j) {
        taken.add(0);
        if (!into[j].id) afterHasIds = false;
    }
    CArray<std::int32_t> p, q;
    if (afterHasIds) {
        CMap<std::uint64_t, std::int32_t> where;
        // Maps each identity in after to its index.
        for (std::int32_t j = 0; j < into.count(); ++j) where.findOrInsert(into[j].id)->value = j;
        for (std::int32_t i = 0; i < beforeCount; ++i) {
            // Before items without an identity go to content matching. Those whose identity after
            // lacks stay -1, gone, and are not matched by content.
            if (!from[i].id) {
                p.add(i);
                continue;
            }
            if (const auto* node = where.find(from[i].id)) {
                to[i] = node->value;
                taken[node->value] = 1;
            }
        }
    } else {
        for (std::int32_t i = 0; i < beforeCount; ++i) p.add(i);
    }
    // q holds only the after items that no identity claimed.
    for (std::int32_t j = 0; j < into.count(); ++j)
        if (!taken[j]) q.add(j);
    if (!p.isEmpty() && !q.isEmpty()) matchByContent(from, into, p, q, to, taken);
    // exact is set for every matched item, whether identity or content matched it.
    for (std::int32_t i = 0; i < beforeCount; ++i)
        if (to[i] >= 0) exact[i] = from[i].sameWhole(into[to[i]]) ? 1 : 0;
}

}  // namespace

// Only the first `known` shown banks have serials. Each shown bank matched to a new bank hands
// over its serial. Banks and presets that arrived without identities take those of their matches.
// New banks get fresh serials.
void CPresetManager::carrySerials(COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
    const int known = mSharedBanks.count() < mBankSerials.count() ? mSharedBanks.count() : mBankSerials.count();
    CArray<std::int32_t> to;
    CArray<std::uint8_t> exact;
    matchRecords(mSharedBanks, known, banks, to, exact);
    serials.clear();
    for (int j = 0; j < banks.count(); ++j) serials.add(0);
    for (int i = 0; i < known; ++i) {
        // A bank that can no longer be told apart is remembered, so a later refusal can say why
        // its bank is missing.
        if (to[i] == kUnclear) rememberUnclearBank(mBankSerials[i]);
        if (to[i] < 0) continue;
        serials[to[i]] = mBankSerials[i];
        // A writer that kept no identities: the banks and presets matched
        // keep theirs.
        CAudioPresetBank& bank = banks[to[i]];
        const CAudioPresetBank& mine = mSharedBanks[i];
        if (!bank.storeId) bank.storeId = mine.storeId;
        CArray<std::int32_t> rows;
        CArray<std::uint8_t> same;
        // Presets are matched within each pair of matched banks, only to carry preset identities
        // over.
        matchRecords(mine.presets, mine.presets.count(), bank.presets, rows, same);
        for (int r = 0; r < rows.count(); ++r)
            if (rows[r] >= 0 && !bank.presets[rows[r]].storeId) bank.presets[rows[r]].storeId = mine.presets[r].storeId;
    }
    // A serial of 0 means none; because the counter is incremented first, fresh serials start at
    // 1.
    for (int j = 0; j < banks.count(); ++j)
        if (!serials[j]) serials[j] = ++mBankSerialCounter;
}

void CPresetManager::rememberUnclearBank(std::uint64_t serial) {
    if (findSerial(mUnclearBanks, serial) >= 0) return;
    // At most 64 serials are kept, and the oldest is dropped first.
    if (mUnclearBanks.count() >= 64) mUnclearBanks.remove(0);
    mUnclearBanks.add(serial);
}

// Both refusal helpers return false, so a change can return them directly.
bool CPresetManager::refuseMissingBank(std::uint64_t serial, const char* format, const CString& name) {
    if (findSerial(mUnclearBanks, serial) >= 0)
        return refuse("The bank \"%1\" can no longer be told apart from another bank like it that another program "
                      "changed;[BR]nothing was changed.",
                      name);
    return refuse(format, name);
}

// For a preset, the unclear case is known from the row itself rather than from a remembered list.
bool CPresetManager::refuseMissingPreset(std::int32_t row, const char* format, const CString& name) {
    if (row == CPresetManagerRequest::kUnclearRow)
        return refuse("The preset \"%1\" can no longer be told apart from another preset like it that another "
                      "program changed;[BR]nothing was changed.",
                      name);
    return refuse(format, name);
}

// kUnclearRow passes through, and a row outside before's presets gives -1. exact reports whether
// the matched preset is unchanged.
std::int32_t CPresetManager::matchPresetRow(const CAudioPresetBank& before, std::int32_t row,
                                            const CAudioPresetBank& after, bool* exact) {
    if (exact) *exact = false;
    if (row == CPresetManagerRequest::kUnclearRow) return row;
    if (row < 0 || row >= before.presets.count()) return -1;
    CArray<std::int32_t> to;
    CArray<std::uint8_t> same;
    matchRecords(before.presets, before.presets.count(), after.presets, to, same);
    if (exact) *exact = same[row] != 0;
    return to[row];
}

// A serial of 0, or one no longer shown, gives null.
const CAudioPresetBank* CPresetManager::shownBank(std::uint64_t serial) const {
    const std::int32_t at = serial ? findBankSerial(serial) : -1;
    return isSharedBank(at) ? &mSharedBanks[at] : nullptr;
}

// Installs new banks and makes the bank selection, preset selection, edited preset and pending
// store-in-bank requests follow their items from the banks shown before to the new ones.
void CPresetManager::replaceSharedBanks(COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
    // The selection, by identity.
    const std::int32_t row = selectedBankRow();
    // The preset row is taken only when the selected row maps to a nonzero bank serial.
    const std::uint64_t selected = bankSerial(row - 2);
    const std::int32_t presetRow = selected ? selectedPresetRow() : -1;
    mSharedBanks.swap(banks);
    mBankSerials.swap(serials);
    // banks and serials now hold what the window showed.
    auto before = [&](std::uint64_t serial) -> const CAudioPresetBank* {
        const std::int32_t at = serial ? findSerial(serials, serial) : -1;
        return at >= 0 && at < banks.count() ? &banks[at] : nullptr;
    };
    // Bank and preset rows are kept in step only when a bank list exists and a bank was selected.
    if (mBankList && selected) {
        CTextWrapper* bankRows = mBankList->getTextWrapper();
        CTextWrapper* presetRows = mPresetList->getTextWrapper();
        const std::int32_t now = findBankSerial(selected);
        // The bank is gone: both selections are cleared, and mNoBankSelection keeps onPresetUpdate
        // from picking a new bank row by itself.
        if (now < 0) {
            bankRows->selectParagraph(-1);
            presetRows->selectParagraph(-1);
            mNoBankSelection = true;
        } else {
            // Setting mShownBankRow to the moved row keeps onPresetUpdate from treating the move
            // as a bank switch and resetting the preset's no-selection flag.
            if (now + 2 != row) bankRows->selectParagraph(now + 2);
            mShownBankRow = now + 2;
            const CAudioPresetBank* old = before(selected);
            if (presetRow >= 0 && old) {
                // Any negative result, gone or unclear, clears the preset selection and keeps it
                // empty.
                const std::int32_t at = matchPresetRow(*old, presetRow, mSharedBanks[now]);
                if (at != presetRow) presetRows->selectParagraph(at >= 0 ? at : -1);
                if (at < 0) mNoPresetSelection = true;
            }
        }
    }
    // A row that is gone, or cannot be told apart, stays so.
    auto follow = [](std::int32_t at) {
        // -1 becomes kGoneRow, so a later match does not mistake it for an unmatched row;
        // kUnclearRow is kept.
        return at >= 0 || at == CPresetManagerRequest::kUnclearRow ? at : CPresetManagerRequest::kGoneRow;
    };
    // The edited row follows only when both the old bank and the shown bank are found; otherwise
    // it is kept.
    if (mEditedPreset.presetRow >= 0) {
        const CAudioPresetBank* old = before(mEditedPreset.bankSerial);
        const CAudioPresetBank* now = shownBank(mEditedPreset.bankSerial);
        if (old && now) {
            const std::int32_t at = matchPresetRow(*old, mEditedPreset.presetRow, *now);
            mEditedPreset.presetRow = follow(at);
        }
    }
    for (auto& node : mPendingRequests) {
        CPresetManagerRequest& request = node.value;
        // Only requests that store into a bank at a real row follow; rows already gone or unclear
        // stay as they are.
        if (!request.isStoreInBank || request.presetRow < 0) continue;
        const CAudioPresetBank* old = before(request.bankSerial);
        const CAudioPresetBank* now = shownBank(request.bankSerial);
        if (!old || !now) continue;
        bool unchanged = false;
        const std::int32_t at = matchPresetRow(*old, request.presetRow, *now, &unchanged);
        request.presetRow = follow(at);
        // isPresetChanged tells the request that another writer changed its target preset while it
        // was pending.
        if (at >= 0 && !unchanged) request.isPresetChanged = 1;
    }
}

CError* CPresetManager::onSharedBanksUpdate() {
    // The flag is cleared before reading, so a write that arrives during the read sets it again.
    mSharedBanksChanged.store(false, std::memory_order_release);
    if (CError* error = loadSharedBanks(false)) reportDamagedItem(error);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

void CPresetManager::onRegistryListen() {}

// The identifier is replaced by every update. The current program comes only with session updates.
void CPresetManager::onRegistryUpdate(bool isFactory, const CString& identifier, const CStringArray& names,
                                      std::int32_t current) {
    mPresetIdPrefix = identifier;
    if (isFactory) {
        mFactoryPresetNames = names;
    } else {
        mSessionPresetNames = names;
        mCurrentProgram = current;
    }
    logManagerError(onPresetUpdate());
}

// ---------------------------------------------------------------------------
// Refresh, buttons, selection memory
// ---------------------------------------------------------------------------

CError* CPresetManager::onPresetUpdate() {
    // Another process may have written the item since the window read it:
    // the lists then show it as it is now.
    CAppData* store = sharedStore();
    // mIsReloading keeps the onPresetUpdate inside loadSharedBanks from refreshing and reloading a
    // second time.
    if (!mIsReloading && store && !mStoreName.isEmpty() && store->refreshItem(mStoreName)) {
        mIsReloading = true;
        mSharedBanksChanged.store(false, std::memory_order_release);
        CError* error = loadSharedBanks(false);
        mIsReloading = false;
        reportDamagedItem(error);
    }
    CValueList* presetSource = mPresetList ? mPresetList->resolveValueList() : nullptr;
    if (!presetSource) return nullptr;
    CTextWrapper* presets = mPresetList->getTextWrapper();
    // The active row is cleared and set again only when the session bank is shown.
    presets->setActiveParagraph(-1);

    CStringArray rows;
    bool sessionShown = false;
    CValueList* bankSource = mBankList ? mBankList->resolveValueList() : nullptr;
    if (bankSource) {
        CStringArray bankRows;
        // Fixed rows first, then one row per shared bank, matching the row-minus-two mapping.
        bankRows.addCopy(kSessionBank);
        bankRows.addCopy(kFactoryRom);
        for (const CAudioPresetBank* bank : mSharedBanks) bankRows.addCopy(CTextMarkup::plainText(bank->name));
        TRV_CHECK_CTX(bankSource->setItems(bankRows), getFullName());
        // A selected bank that went away leaves no selection until the
        // user chooses a row.
        if (mBankList->getTextWrapper()->selectedParagraph >= 0) mNoBankSelection = false;
        if (!mNoBankSelection) TRV_CHECK_CTX(mBankList->validateSelection(false), getFullName());
        const std::int32_t s = selectedBankRow();
        // Switching to another bank row lets the preset list select again.
        if (s != mShownBankRow) {
            mShownBankRow = s;
            mNoPresetSelection = false;
        }
        if (s >= 2) {
            getBankPresetNames(s - 2, rows);
        } else if (s >= 0 && mRegistryListenId != kNone) {
            for (const CString* name : s == 1 ? mFactoryPresetNames : mSessionPresetNames)
                rows.addCopy(CTextMarkup::plainText(getDisplayName(*name)));
            sessionShown = s == 0;
        }
    } else {
        // Without a bank list, shared bank 0 is shown.
        getBankPresetNames(0, rows);
    }
    TRV_CHECK_CTX(presetSource->setItems(rows), getFullName());
    if (presets->selectedParagraph >= 0) mNoPresetSelection = false;
    if (!mNoPresetSelection) TRV_CHECK_CTX(mPresetList->validateSelection(false), getFullName());
    // Marks the session's current program as the active row.
    if (sessionShown) presets->setActiveParagraph(mCurrentProgram);

    // A remembered preset row waits for a list that has rows.
    if (mPendingPresetSelection >= 0 && rows.count() > 0) {
        // A remembered row beyond the list is dropped, not clamped.
        if (mPendingPresetSelection < rows.count()) {
            presets->selectParagraph(mPendingPresetSelection);
            revealListSelection(mPresetList);
        }
        mPendingPresetSelection = -1;
    }
    TRV_CHECK_CTX(updateButtons(), getFullName());
    // Editing starts only after the rows have been rebuilt, so the new row exists.
    if (mIsRenameNewBank) {
        mIsRenameNewBank = false;
        if (mBankList) TRV_CHECK_CTX(mBankList->beginParagraphEdit(-1, true), getFullName());
    }
    if (mIsRenameNewPreset) {
        mIsRenameNewPreset = false;
        TRV_CHECK_CTX(mPresetList->beginParagraphEdit(-1, true), getFullName());
    }
    return nullptr;
}

// Enables each button from the bank row, the preset row and the active row.
CError* CPresetManager::updateButtons() {
    const std::int32_t s = mBankList ? selectedBankRow() : 0;
    const bool factorySelected = s == 1;
    const bool sharedSelected = !mBankList || s > 1;
    const std::int32_t p = selectedPresetRow();
    const bool presetSelected = p != -1;
    const std::int32_t active = mPresetList->getTextWrapper()->getActiveParagraph();
    bool disabled[kButtonCount] = {};
    disabled[kBankDelete] = !sharedSelected;
    disabled[kBankSave] = mBankList && s < 0;
    disabled[kPresetAdd] = !sharedSelected;
    disabled[kPresetDelete] = !sharedSelected || !presetSelected;
    disabled[kPresetReplace] = !sharedSelected || !presetSelected;
    // Example: with the session row selected, preset load is enabled only when the selected preset
    // is the active program; with the factory row selected it stays disabled.
    disabled[kPresetLoad] = ((factorySelected || !presetSelected) && !sharedSelected) ||
                            (s == 0 && (active == -1 || active != p));
    disabled[kPresetSave] = !presetSelected;
    disabled[kPresetActivate] = !presetSelected;
    disabled[kPresetSetDefault] = !presetSelected;
    for (int i = 0; i < kButtonCount; ++i)
        if (mButtons[i]) logManagerError(mButtons[i]->setDisabled(disabled[i]));
    // The sort button is hidden with fewer than two presets, or when a fixed row or no bank row is
    // selected.
    const bool hidden = rowCount(mPresetList) < 2 || (mBankList && s < 2);
    TRV_CHECK_CTX(setAttrInt(CString("is-sort-button-hidden"), hidden ? 1 : 0, true), getFullName());
    return nullptr;
}

// Reads "preset-manager-selection" from the local store as "bank preset".
CError* CPresetManager::restoreSelection() {
    if (!mBankList) return nullptr;
    CAppData* store = CAppData::localStore();
    if (!store) return nullptr;
    const CString text = store->readString(CString("preset-manager-selection"), CString());
    if (text.isEmpty()) return nullptr;
    CStringArray pieces;
    // For example, "3 5" selects bank row 3 and leaves preset row 5 pending until the preset list
    // has rows.
    CString::split(text, pieces, U' ', true, true);
    if (pieces.count() != 2) return nullptr;
    const std::int32_t bankRow = pieces[0].toInt(0);
    const std::int32_t presetRow = pieces[1].toInt(0);
    // Any other piece count, a bank row out of range or a negative preset row restores nothing.
    if (bankRow < 0 || bankRow >= rowCount(mBankList) || presetRow < 0) return nullptr;
    mBankList->getTextWrapper()->selectParagraph(bankRow);
    revealListSelection(mBankList);
    mPendingPresetSelection = presetRow;
    TRV_CHECK_CTX(onPresetUpdate(), getFullName());
    return nullptr;
}

// The selection always goes to the local store, whatever "is-global-data" says. A missing
// selection is written as -1, which restoreSelection then ignores for the bank.
void CPresetManager::saveSelection() {
    CAppData* store = CAppData::localStore();
    if (!store || !mBankList || !mPresetList) return;
    const CString text = CString::fromInt(mBankList->getTextWrapper()->selectedParagraph) + " " +
                         CString::fromInt(mPresetList->getTextWrapper()->selectedParagraph);
    store->writeString(CString("preset-manager-selection"), text, this);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

namespace {

// Why a bank or preset file was not written, for the user.
const char* fileWriteCause(int code) {
    // Maps an errno value to the user's cause; 0 and every unlisted code give the generic cause.
    switch (code) {
        case EROFS:
        case EACCES:
        case EPERM:
            return "the folder is read-only";
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return "the disk is full";
        case EISDIR:
            return "a folder has that name";
        case ENOENT:
        case ENOTDIR:
            return "the folder does not exist";
        default:
            return "the file could not be written";
    }
}

}  // namespace

CError* CPresetManager::writeChunkFile(const CString& fileName, CError* serialiseError, const CByteBuffer& bytes,
                                      std::uint32_t chunkId, const char* errorEvent) {
    // Nothing partial reaches the file: a record that did not serialise is
    // not written.
    CError* error = serialiseError;
    int code = 0;
    // A serialisation error skips the write and leaves code 0, so the generic cause is shown.
    if (!error) error = CFileWriter::writeChunkFile(fileName, bytes, chunkId, &code);
    if (!error) return nullptr;
    CError::logAndDestroy(error);
    CAttrMap args;
    args.getOrCreate("message-text")->value.setText(CString("The file was not written:[BR]") + fileWriteCause(code) +
                                                    ".");
    // The write error itself is logged, not returned; only a failing report makes this return an
    // error.
    TRV_CHECK_CTX(report(errorEvent, &args), getFullName());
    return nullptr;
}

CError* CPresetManager::saveBankFile(const CString& fileName, const CAudioPresetBank& bank) {
    CByteBuffer bytes;
    CError* error = serialise(bank, bytes);
    TRV_CHECK_CTX(writeChunkFile(fileName, error, bytes, CAudioPresetBank::kChunkId, "error-bank-save"), getFullName());
    return nullptr;
}

CError* CPresetManager::savePresetFile(const CString& fileName, const CAudioPreset& preset) {
    CByteBuffer bytes;
    CError* error = serialise(preset, bytes);
    TRV_CHECK_CTX(writeChunkFile(fileName, error, bytes, CAudioPreset::kChunkId, "error-preset-save"), getFullName());
    return nullptr;
}

// Without a dialog instance nothing opens and no error is returned. A suggested file name is given
// only when saving.
CError* CPresetManager::openFileDialog(bool save, const CString& fileName, const char* extension,
                                       const char* description, const char* resultEvent, const char* folderKey) {
    CFileDialog* dialog = CFileDialog::getInstance();
    if (!dialog) return nullptr;
    CFileDialogParams params;
    params.mode = save ? CFileDialogParams::kSave : CFileDialogParams::kOpen;
    params.folder = ".";
    if (save) params.fileName = suggestedFileName(fileName);
    params.filters.set(CString(extension), CString(description));
    params.resultEvent = resultEvent;
    params.lastFolderItem = folderKey;
    TRV_CHECK_CTX(dialog->open(this, params), getFullName());
    return nullptr;
}

// Writes the item "default-preset" as a preset chunk into the same store choice that the plug-in
// control reads, so its listener picks up the write.
void CPresetManager::storeDefaultPreset(const CAudioPreset& preset) {
    CByteBuffer bytes;
    if (CError* error = serialise(preset, bytes)) {
        // Nothing partial reaches the store.
        CError::logAndDestroy(error);
        reportAndLog("error-preset-save");
        return;
    }
    CAppData* store = sharedStore();
    CAppData::WriteFailure failure = CAppData::WriteFailure::kNoFolder;
    // With no store, the kNoFolder description is reported.
    if (!store || !store->write(CString("default-preset"), bytes, this, CAppData::kChunkPreset, &failure))
        reportStoreFailure("Default preset",
                           store ? store->describeFor(failure) : CString(CAppData::describe(failure)));
}

// Returns true when the name was refused; a name of spaces only counts as blank. The refusal
// message names the kept name.
bool CPresetManager::refuseBlankName(const CString& name, const char* what, const CString& kept) {
    if (!name.trimmed().isEmpty()) return false;
    const CString message =
        CString("A ") + what + " name cannot be blank;[BR]the name stays \"" + CTextMarkup::plainText(kept) + "\".";
    CAttrMap args;
    args.getOrCreate("message-text")->value.setText(message);
    logManagerError(report("error-name-refused", &args));
    // The row the edit box changed shows the name that stays.
    logManagerError(onPresetUpdate());
    return true;
}
