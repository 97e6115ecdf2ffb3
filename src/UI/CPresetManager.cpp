#include "UI/CPresetManager.h"

#include <cstring>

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

const char* const kSessionBank = "Session Bank";
const char* const kFactoryRom = "Factory ROM";

void logManagerError(CError* error) { CError::logAndDestroy(error); }

}  // namespace

bool CPresetManager::argBool(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

CString CPresetManager::argText(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getText() : CString();
}

std::int32_t CPresetManager::argInt(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    if (!value) return -1;
    bool ok = false;
    const std::int32_t number = value->getInt(&ok);
    return ok ? number : -1;
}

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

TRV_CLASS_INFO_BEGIN(CPresetManager)
    TRV_BIND_EVENT_ARGS("bank-add", onBankAdd);
    TRV_BIND_EVENT("bank-can-rename", onBankCanRename);
    TRV_BIND_EVENT("bank-delete", onBankDelete);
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
    TRV_BIND_EVENT("preset-load", onPresetLoad);
    TRV_BIND_EVENT_ARGS("preset-rename", onPresetRename);
    TRV_BIND_EVENT("preset-replace", onPresetReplace);
    TRV_BIND_EVENT("preset-save", onPresetSave);
    TRV_BIND_EVENT("preset-set-default", onPresetSetDefault);
    TRV_BIND_EVENT("preset-update", onPresetUpdate);
    TRV_BIND_EVENT("shared-banks-update", onSharedBanksUpdate);
TRV_CLASS_INFO_END

void CPresetManagerListListener::onUpdate(const CUpdateInfo*) {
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
    TRV_CHECK_CTX(findObjectByAttr(&mGroupSelector, CString("group-selector"), false), getFullName());
    mIsGlobalData = getAttrBool("is-global-data");
    const CString self = getFullName();
    listenObject(self, CString("on-bank-load"), CString("perform-bank-load"));
    listenObject(self, CString("on-bank-save"), CString("perform-bank-save"));
    listenObject(self, CString("on-preset-load"), CString("perform-preset-load"));
    listenObject(self, CString("on-preset-save"), CString("perform-preset-save"));
    return nullptr;
}

CError* CPresetManager::initChilds() {
    TRV_CHECK_CTX(CWinDrag::initChilds(), getFullName());
    auto findView = [this](const char* attr, const char* child) -> CObject* {
        const CString& path = getAttrStr(attr);
        if (path.isEmpty()) return nullptr;
        CString full = CString(".") + path;
        if (child) full = full + "." + child;
        return findObject(full);
    };
    mBankList = dynamic_cast<CTextView*>(findView("bank-list-path", nullptr));
    mPresetList = dynamic_cast<CTextView*>(findView("preset-list-path", nullptr));
    if (!mPresetList)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CPresetManager_initChilds_NoPresetList No preset list view found.");

    const CString update("preset-update");
    listenObject(mPresetList->getFullName(), CString("selected-paragraph-changed"), update);
    if (mBankList) {
        listenObject(mBankList->getFullName(), CString("selected-paragraph-changed"), update);
        listenObject(mBankList->getFullName(), CString("paragraph-text-changed"), CString("bank-rename"));
    }
    listenObject(mPresetList->getFullName(), CString("paragraph-dbl-clicked"), CString("preset-activate"));
    listenObject(mPresetList->getFullName(), CString("paragraph-text-changed"), CString("preset-rename"));

    const char* const bankButtons[] = {"add", "delete", "load", "save"};
    const char* const presetButtons[] = {"add", "delete", "replace", "load", "save", "activate", "set-default"};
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
    if (!mStoreName.isEmpty() && sharedStore()) mListListener.attachItem(sharedStore(), mStoreName);
    if (CError* error = loadSharedBanks(true)) reportDamagedItem(error);
    TRV_CHECK_CTX(onPresetUpdate(), getFullName());
    if (mBankList) TRV_CHECK_CTX(restoreSelection(), getFullName());
    return nullptr;
}

void CPresetManager::releaseLinks() {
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
    if (!list || !list->getTextWrapper() || list->hasNoItems()) return 0;
    return list->getTextWrapper()->getParagraphCount();
}

std::int32_t CPresetManager::selectedBankRow() const {
    if (!mBankList || rowCount(mBankList) == 0) return -1;
    return mBankList->getTextWrapper()->selectedParagraph;
}

std::int32_t CPresetManager::bankIndex() const { return mBankList ? selectedBankRow() - 2 : 0; }

std::int32_t CPresetManager::selectedPresetRow() const {
    if (rowCount(mPresetList) == 0) return -1;
    return mPresetList->getTextWrapper()->selectedParagraph;
}

CString CPresetManager::getDisplayName(const CString& name) {
    CString prefix, display;
    CAudioParamRegistry::splitPresetName(name, prefix, display);
    return display;
}

CString CPresetManager::suggestedFileName(const CString& text) {
    CString out;
    std::int32_t bytes = 0;
    for (int i = 0; i < text.length() && out.length() < kMaxSuggestedNameLength; ++i) {
        const char32_t c = text.charAt(i);
        if (c < 0x20 || c == 0x7F || c == U'/' || c == U'\\') continue;
        if (out.isEmpty() && (c == U'.' || c == U' ')) continue;
        // A file name holds at most 255 bytes (UTF-8), an extension included.
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes > kMaxSuggestedNameBytes) break;
        out.append(text.substring(i, 1));
    }
    return out;
}

void CPresetManager::getBankPresetNames(std::int32_t index, CStringArray& rows) const {
    rows.clear();
    if (!isSharedBank(index)) return;
    for (const CAudioPreset* preset : mSharedBanks[index].presets) {
        const CString text = CTextMarkup::plainText(getDisplayName(preset->name));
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

std::uint32_t CPresetManager::newRequest(const CPresetManagerRequest& request) {
    ++mRequestCounter;
    mPendingRequests.findOrInsert(std::int32_t(mRequestCounter))->value = request;
    return mRequestCounter;
}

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
    std::uint32_t count = 0;
    TRV_CHECK(CAudioStreamIO::readU32(stream, &count));
    if (!CAudioStreamIO::fitsData(stream, count, kMinManagedBankBytes))
        return TRV_ERROR("@trvstr_CPresetManager_readBankList_CountError Bank count %1 exceeds the data.",
                         CString::fromInt64(std::int64_t(count)));
    for (std::uint32_t i = 0; i < count; ++i) TRV_CHECK(banks.addNew()->load(stream));
    return nullptr;
}

CError* CPresetManager::loadSharedBanks(bool reread) {
    CAppData* store = sharedStore();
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
    CArray<std::uint64_t> serials;
    carrySerials(loaded, serials);
    replaceSharedBanks(loaded, serials);
    mKnownBytes = bytes;
    TRV_CHECK_CTX(onPresetUpdate(), getFullName());
    return nullptr;
}

namespace {

bool sameBytes(const CByteBuffer& a, const CByteBuffer& b) {
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

CError* serialiseBankList(const COwnedArray<CAudioPresetBank>& banks, CByteBuffer& out) {
    CWriteSeqBuffer buffer;
    TRV_CHECK(CAudioStreamIO::writeU32(buffer, std::uint32_t(banks.count())));
    for (const CAudioPresetBank* bank : banks) TRV_CHECK(bank->save(buffer));
    buffer.getData(out);
    return nullptr;
}

}  // namespace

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
        ran = true;
        mRefusal = CString();
        banks = mSharedBanks;
        serials = mBankSerials;
        taken.clear();
        if (disk && disk->size() > 0 && !sameBytes(*disk, mKnownBytes)) {
            CMemoryReader reader(*disk);
            COwnedArray<CAudioPresetBank> loaded;
            if (CError* damage = readBankList(reader, loaded)) {
                // Unusable: kept aside by the write, which holds the
                // window's banks.
                CError::logAndDestroy(damage);
                sharedStore()->markItemDamaged(mStoreName);
            } else {
                carrySerials(loaded, serials);
                banks.swap(loaded);
                taken = *disk;
            }
        }
        changed = change(banks, serials);
        CError::destroy(error);
        error = changed ? serialiseBankList(banks, written) : nullptr;
        return changed && !error;
    };
    CAppData* store = sharedStore();
    CAppData::WriteFailure failure = store ? CAppData::WriteFailure::kOther : CAppData::WriteFailure::kNoFolder;
    bool stored = mStoreName.isEmpty();
    if (!stored && store)
        stored = store->update(
            mStoreName, this, CAppData::kChunkList,
            [&](CByteBuffer& bytes, bool damaged) {
                if (!apply(damaged ? nullptr : &bytes)) return false;
                bytes = written;
                return true;
            },
            &failure);
    // Without the store (or before it could read) the window's banks
    // change alone.
    if (!ran) apply(nullptr);
    const CString refusal = mRefusal;
    mRefusal = CString();
    if (changed && stored) {
        replaceSharedBanks(banks, serials);
        mKnownBytes = written;
    } else if (changed) {
        // Nothing of the change is on disk: the window shows what is.
        const char* cause = error ? "the banks could not be written out" : CAppData::describe(failure);
        logManagerError(error);
        error = nullptr;
        reportStoreFailure("Shared banks", cause);
        if (CError* reload = loadSharedBanks(true)) reportDamagedItem(reload);
    } else if (taken.size() > 0) {
        // Not made: the window shows the item as the other writer left it.
        replaceSharedBanks(banks, serials);
        mKnownBytes = taken;
    }
    CError::destroy(error);
    if (!changed && !refusal.isEmpty()) {
        CAttrMap args;
        args.getOrCreate("message-text")->value.setText(refusal);
        logManagerError(report("error-change-refused", &args));
    }
    logManagerError(onPresetUpdate());
    return changed && stored;
}

bool CPresetManager::refuse(const char* format, const CString& name) {
    mRefusal = CString(format);
    const int at = mRefusal.find("%1");
    if (at >= 0) mRefusal.replace(at, 2, CTextMarkup::plainText(name));
    return false;
}

void CPresetManager::reportStoreFailure(const char* title, const char* cause) {
    CAttrMap args;
    args.getOrCreate("message-title")->value.setText(CString(title));
    args.getOrCreate("message-text")->value.setText(CString("Your change was not stored:[BR]") + cause + ".");
    logManagerError(report("error-store-write", &args));
}

std::int32_t CPresetManager::findSerial(const CArray<std::uint64_t>& serials, std::uint64_t serial) {
    for (int i = 0; i < serials.count(); ++i)
        if (serials[i] == serial) return i;
    return -1;
}

namespace {

// A bank or preset as matching sees it: its record, where the record's
// part after the name starts (the name comes first, as a u32 length and
// its bytes), and its name.
struct MatchRecord {
    CByteBuffer bytes;
    std::uint32_t bodyStart = 0;
    CString name;
    bool sameBody(const MatchRecord& other) const {
        const std::uint32_t size = bytes.size() - bodyStart;
        return size == other.bytes.size() - other.bodyStart &&
               (size == 0 || std::memcmp(bytes.data() + bodyStart, other.bytes.data() + other.bodyStart, size) == 0);
    }
};

template <typename Record>
void matchRecordsOf(const COwnedArray<Record>& items, std::int32_t count, COwnedArray<MatchRecord>& out) {
    for (std::int32_t i = 0; i < count; ++i) {
        MatchRecord& record = *out.addNew();
        record.name = items[i].name;
        if (CError* error = CPresetManager::serialise(items[i], record.bytes)) {
            CError::logAndDestroy(error);
            continue;
        }
        if (record.bytes.size() >= 4) {
            const std::uint8_t* b = record.bytes.data();
            const std::uint64_t length = std::uint64_t(b[0]) | std::uint64_t(b[1]) << 8 | std::uint64_t(b[2]) << 16 |
                                         std::uint64_t(b[3]) << 24;
            if (length + 4 <= record.bytes.size()) record.bodyStart = std::uint32_t(length + 4);
        }
    }
}

// to[i]: where before[i] is in after (-1: gone), exact[i] whether it is
// unchanged. Matched first whole, then by the part after the name (a
// rename), then by name (new content); each item of after is taken once,
// the first free one in order.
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
    for (std::int32_t j = 0; j < into.count(); ++j) taken.add(0);
    for (int pass = 0; pass < 3; ++pass) {
        for (std::int32_t i = 0; i < beforeCount; ++i) {
            if (to[i] >= 0) continue;
            const MatchRecord& a = from[i];
            for (std::int32_t j = 0; j < into.count(); ++j) {
                if (taken[j]) continue;
                const MatchRecord& b = into[j];
                const bool same = pass == 0   ? sameBytes(a.bytes, b.bytes)
                                  : pass == 1 ? a.sameBody(b)
                                              : a.name == b.name;
                if (!same) continue;
                to[i] = j;
                exact[i] = pass == 0 ? 1 : 0;
                taken[j] = 1;
                break;
            }
        }
    }
}

}  // namespace

void CPresetManager::carrySerials(const COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
    const int known = mSharedBanks.count() < mBankSerials.count() ? mSharedBanks.count() : mBankSerials.count();
    CArray<std::int32_t> to;
    CArray<std::uint8_t> exact;
    matchRecords(mSharedBanks, known, banks, to, exact);
    serials.clear();
    for (int j = 0; j < banks.count(); ++j) serials.add(0);
    for (int i = 0; i < known; ++i)
        if (to[i] >= 0) serials[to[i]] = mBankSerials[i];
    for (int j = 0; j < banks.count(); ++j)
        if (!serials[j]) serials[j] = ++mBankSerialCounter;
}

std::int32_t CPresetManager::matchPresetRow(const CAudioPresetBank& before, std::int32_t row,
                                            const CAudioPresetBank& after, bool* exact) {
    if (exact) *exact = false;
    if (row < 0 || row >= before.presets.count()) return -1;
    CArray<std::int32_t> to;
    CArray<std::uint8_t> same;
    matchRecords(before.presets, before.presets.count(), after.presets, to, same);
    if (exact) *exact = same[row] != 0;
    return to[row];
}

const CAudioPresetBank* CPresetManager::shownBank(std::uint64_t serial) const {
    const std::int32_t at = serial ? findBankSerial(serial) : -1;
    return isSharedBank(at) ? &mSharedBanks[at] : nullptr;
}

void CPresetManager::replaceSharedBanks(COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
    // The selection, by identity.
    const std::int32_t row = selectedBankRow();
    const std::uint64_t selected = bankSerial(row - 2);
    const std::int32_t presetRow = selected ? selectedPresetRow() : -1;
    mSharedBanks.swap(banks);
    mBankSerials.swap(serials);
    // banks and serials now hold what the window showed.
    auto before = [&](std::uint64_t serial) -> const CAudioPresetBank* {
        const std::int32_t at = serial ? findSerial(serials, serial) : -1;
        return at >= 0 && at < banks.count() ? &banks[at] : nullptr;
    };
    if (mBankList && selected) {
        CTextWrapper* bankRows = mBankList->getTextWrapper();
        CTextWrapper* presetRows = mPresetList->getTextWrapper();
        const std::int32_t now = findBankSerial(selected);
        if (now < 0) {
            bankRows->selectParagraph(-1);
            presetRows->selectParagraph(-1);
            mNoBankSelection = true;
        } else {
            if (now + 2 != row) bankRows->selectParagraph(now + 2);
            mShownBankRow = now + 2;
            const CAudioPresetBank* old = before(selected);
            if (presetRow >= 0 && old) {
                const std::int32_t at = matchPresetRow(*old, presetRow, mSharedBanks[now]);
                if (at != presetRow) presetRows->selectParagraph(at);
                if (at < 0) mNoPresetSelection = true;
            }
        }
    }
    for (auto& node : mPendingRequests) {
        CPresetManagerRequest& request = node.value;
        if (!request.isStoreInBank || request.presetRow < 0) continue;
        const CAudioPresetBank* old = before(request.bankSerial);
        const CAudioPresetBank* now = shownBank(request.bankSerial);
        if (!old || !now) continue;
        const std::int32_t at = matchPresetRow(*old, request.presetRow, *now);
        request.presetRow = at >= 0 ? at : CPresetManagerRequest::kGoneRow;
    }
}

CError* CPresetManager::onSharedBanksUpdate() {
    mSharedBanksChanged.store(false, std::memory_order_release);
    if (CError* error = loadSharedBanks(false)) reportDamagedItem(error);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

void CPresetManager::onRegistryListen() {}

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
    presets->setActiveParagraph(-1);

    CStringArray rows;
    bool sessionShown = false;
    CValueList* bankSource = mBankList ? mBankList->resolveValueList() : nullptr;
    if (bankSource) {
        CStringArray bankRows;
        bankRows.addCopy(kSessionBank);
        bankRows.addCopy(kFactoryRom);
        for (const CAudioPresetBank* bank : mSharedBanks) bankRows.addCopy(CTextMarkup::plainText(bank->name));
        TRV_CHECK_CTX(bankSource->setItems(bankRows), getFullName());
        // A selected bank that went away leaves no selection until the
        // user chooses a row.
        if (mBankList->getTextWrapper()->selectedParagraph >= 0) mNoBankSelection = false;
        if (!mNoBankSelection) TRV_CHECK_CTX(mBankList->validateSelection(false), getFullName());
        const std::int32_t s = selectedBankRow();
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
        getBankPresetNames(0, rows);
    }
    TRV_CHECK_CTX(presetSource->setItems(rows), getFullName());
    if (presets->selectedParagraph >= 0) mNoPresetSelection = false;
    if (!mNoPresetSelection) TRV_CHECK_CTX(mPresetList->validateSelection(false), getFullName());
    if (sessionShown) presets->setActiveParagraph(mCurrentProgram);

    // A remembered preset row waits for a list that has rows.
    if (mPendingPresetSelection >= 0 && rows.count() > 0) {
        if (mPendingPresetSelection < rows.count()) {
            presets->selectParagraph(mPendingPresetSelection);
            revealListSelection(mPresetList);
        }
        mPendingPresetSelection = -1;
    }
    TRV_CHECK_CTX(updateButtons(), getFullName());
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
    disabled[kPresetLoad] = ((factorySelected || !presetSelected) && !sharedSelected) ||
                            (s == 0 && (active == -1 || active != p));
    disabled[kPresetSave] = !presetSelected;
    disabled[kPresetActivate] = !presetSelected;
    disabled[kPresetSetDefault] = !presetSelected;
    for (int i = 0; i < kButtonCount; ++i)
        if (mButtons[i]) logManagerError(mButtons[i]->setDisabled(disabled[i]));
    const bool hidden = rowCount(mPresetList) < 2 || (mBankList && s < 2);
    TRV_CHECK_CTX(setAttrInt(CString("is-sort-button-hidden"), hidden ? 1 : 0, true), getFullName());
    return nullptr;
}

CError* CPresetManager::restoreSelection() {
    if (!mBankList) return nullptr;
    CAppData* store = CAppData::localStore();
    if (!store) return nullptr;
    const CString text = store->readString(CString("preset-manager-selection"), CString());
    if (text.isEmpty()) return nullptr;
    CStringArray pieces;
    CString::split(text, pieces, U' ', true, true);
    if (pieces.count() != 2) return nullptr;
    const std::int32_t bankRow = pieces[0].toInt(0);
    const std::int32_t presetRow = pieces[1].toInt(0);
    if (bankRow < 0 || bankRow >= rowCount(mBankList) || presetRow < 0) return nullptr;
    mBankList->getTextWrapper()->selectParagraph(bankRow);
    revealListSelection(mBankList);
    mPendingPresetSelection = presetRow;
    TRV_CHECK_CTX(onPresetUpdate(), getFullName());
    return nullptr;
}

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

CError* CPresetManager::writeChunkFile(const CString& fileName, CError* serialiseError, const CByteBuffer& bytes,
                                      std::uint32_t chunkId, const char* errorEvent) {
    // Nothing partial reaches the file: a record that did not serialise is
    // not written.
    CError* error = serialiseError;
    if (!error) error = CFileWriter::writeChunkFile(fileName, bytes, chunkId);
    if (!error) return nullptr;
    CError::logAndDestroy(error);
    TRV_CHECK_CTX(report(errorEvent), getFullName());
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
    if (!store || !store->write(CString("default-preset"), bytes, this, CAppData::kChunkPreset, &failure))
        reportStoreFailure("Default preset", CAppData::describe(failure));
}
