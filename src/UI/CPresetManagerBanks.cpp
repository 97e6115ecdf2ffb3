/*
 * Handles the bank list's commands: adding, renaming, deleting, sorting, loading and saving banks.
 * Rows 0 and 1 of the list are the Session Bank and the Factory ROM, so a shared bank at index i
 * sits at row i + 2. Each change to shared banks runs as a callback through changeSharedBanks,
 * which finds the bank again by its serial and can refuse when it is gone or differs from what the
 * window shows. Renames take two steps: onBankEditShown records the row, serial and name when the
 * box opens, and onBankRename consumes that record. Built-in banks are saved by a request to the
 * audio side whose reply, onBankData, writes the file.
 */
#include <cstring>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"

// The operations on whole banks: shared banks are changed on the store
// item as it stands (each bank found by its serial); the Session Bank and
// the Factory ROM are fetched from the audio side to be saved.

namespace {

// Compares two banks by their serialised bytes, so every field that serialise writes counts. If
// either bank fails to serialise, the error is logged and the banks count as different, which
// makes a delete refuse rather than go ahead.
bool sameBank(const CAudioPresetBank& a, const CAudioPresetBank& b) {
    CByteBuffer x, y;
    CError* error = CPresetManager::serialise(a, x);
    if (!error) error = CPresetManager::serialise(b, y);
    if (error) {
        CError::logAndDestroy(error);
        return false;
    }
    // Two empty buffers count as equal without calling memcmp.
    return x.size() == y.size() && (x.size() == 0 || std::memcmp(x.data(), y.data(), x.size()) == 0);
}

}  // namespace

CError* CPresetManager::onBankAdd(CAttrMap& args) {
    if (!mBankList) return nullptr;
    // Inserted above the selected shared bank (at the top when a built-in
    // row is selected), else appended.
    const bool isInsert = argBool(args, "is-insert");
    // A zero serial means no shared bank is selected, as on row 0 or 1; the name is read only when
    // there is one.
    const std::uint64_t above = bankSerial(selectedBankRow() - 2);
    const CString aboveName = above ? mSharedBanks[selectedBankRow() - 2].name : CString();
    const CString name = getAttrStr("defbankname");
    std::int32_t p = 0;
    if (!changeSharedBanks([&](COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
            // The default place is the end: with banks A, B and C, p = 3 and the new bank shows at
            // row 5.
            p = banks.count();
            if (isInsert) {
                // The selected bank is looked up in the current item, or index 0 is used when no
                // shared bank is selected. For example, with B selected at index 1, at = 1 and B
                // moves to index 2.
                const std::int32_t at = above ? findSerial(serials, above) : 0;
                // A selected bank that is gone but listed in mUnclearBanks is refused rather than
                // guessed at; one that is simply gone falls back to the top.
                if (at < 0 && findSerial(mUnclearBanks, above) >= 0) return refuseMissingBank(above, "", aboveName);
                p = at >= 0 ? at : 0;
            }
            banks.insertOwned(p, ownedCreate<CAudioPresetBank>())->name = name;
            // Each new bank gets a fresh serial from the counter, inserted at the same index so
            // serials stay paired with banks.
            serials.insert(p, ++mBankSerialCounter);
            return true;
        }))
        return nullptr;
    // Selecting only happens when changeSharedBanks accepted the change; the paragraph is two past
    // the bank index.
    mBankList->getTextWrapper()->selectParagraph(p + 2);
    revealListSelection(mBankList);
    mIsRenameNewBank = true;
    return nullptr;
}

CError* CPresetManager::onBankCanRename() {
    // Only shared-bank rows (2 and above) open an edit box; the built-in rows never do.
    if (!mBankList || selectedBankRow() < 2) return nullptr;
    TRV_CHECK_CTX(mBankList->beginParagraphEdit(-1, false), getFullName());
    return nullptr;
}

CError* CPresetManager::onBankEditShown() {
    // The record is reset first so a built-in row leaves a zero serial and no name, which
    // onBankRename treats as no edited bank.
    mEditedBank = EditedRow();
    if (!mBankList) return nullptr;
    const std::int32_t r = mBankList->getEditedParagraph();
    mEditedBank.row = r;
    // Serial and name are taken as the box opens, so the rename can find the same bank later even
    // if rows have shifted.
    mEditedBank.bankSerial = bankSerial(r - 2);
    if (mEditedBank.bankSerial) mEditedBank.bankName = mSharedBanks[r - 2].name;
    return nullptr;
}

CError* CPresetManager::onBankRename(CAttrMap& args) {
    if (!mBankList) return nullptr;
    // The paragraph that the edit box changed.
    std::int32_t r = argInt(args, "paragraph-index");
    // Without a paragraph index the selected row is used.
    if (r < 0) r = selectedBankRow();
    const EditedRow edited = mEditedBank;
    // The record is cleared before any return so it serves one edit only.
    mEditedBank = EditedRow();
    // The bank the box was opened on, wherever it is now.
    const bool isEdited = edited.row == r && edited.bankSerial;
    // Without a matching record, the row must be a shared bank as it is now; built-in rows are
    // ignored.
    if (!isEdited && (r < 2 || !isSharedBank(r - 2))) return nullptr;
    // The text as typed, also when the row went away under the box.
    CString name = argText(args, "text");
    if (!args.findAttr("text")) {
        CTextWrapper* wrapper = mBankList->getTextWrapper();
        wrapper->ensureLayout();
        // When the paragraph no longer exists, nothing is renamed.
        if (r >= wrapper->getParagraphCount()) return nullptr;
        name = wrapper->getParagraph(r).sourceText;
    }
    // With a record, the bank and the name to compare come from when the box opened; otherwise
    // they come from the row as it is now.
    const std::uint64_t serial = isEdited ? edited.bankSerial : bankSerial(r - 2);
    const CString shown = isEdited ? edited.bankName : mSharedBanks[r - 2].name;
    // A blank name is refused, and the shown name is passed along to the refusal.
    if (refuseBlankName(name, "bank", shown)) return nullptr;
    changeSharedBanks([&](COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
        const std::int32_t b = findSerial(serials, serial);
        // The serial finds the bank even after other banks were added or removed before it.
        if (b < 0)
            return refuseMissingBank(serial, "The bank \"%1\" is no longer there;[BR]it was not renamed.", shown);
        // A name that another program gave the bank since the user saw it
        // is not replaced unseen (what it put into the bank stays, renamed
        // with it).
        if (banks[b].name != shown)
            return refuse("The bank \"%1\" was changed by another program;[BR]it was not renamed.", shown);
        banks[b].name = name;
        return true;
    });
    return nullptr;
}

CError* CPresetManager::onBankDelete() {
    if (!mBankList) return nullptr;
    const std::int32_t r = selectedBankRow();
    // Only shared-bank rows can be deleted.
    if (r < 2 || !isSharedBank(r - 2)) return nullptr;
    const std::uint64_t serial = bankSerial(r - 2);
    // The name is captured here for the refusal messages.
    const CString shown = mSharedBanks[r - 2].name;
    changeSharedBanks([&](COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
        const std::int32_t b = findSerial(serials, serial);
        if (b < 0) return refuseMissingBank(serial, "The bank \"%1\" is no longer there.", shown);
        // Only the bank as the user saw it goes: what another program put
        // into it meanwhile is not deleted unseen.
        const CAudioPresetBank* mine = shownBank(serial);
        // Without a shown copy of the bank, or with any byte different, the delete is refused.
        if (!mine || !sameBank(*mine, banks[b]))
            return refuse("The bank \"%1\" was changed by another program;[BR]it was not deleted.", shown);
        banks.remove(b);
        // Both arrays lose the same index so each serial stays paired with its bank.
        serials.remove(b);
        return true;
    });
    return nullptr;
}

CError* CPresetManager::onBankSort() {
    // Works on the current bank index rather than the row; a zero serial (no shared bank) makes it
    // do nothing.
    const std::uint64_t serial = bankSerial(bankIndex());
    if (!serial) return nullptr;
    const CString shown = mSharedBanks[bankIndex()].name;
    changeSharedBanks([&](COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
        const std::int32_t b = findSerial(serials, serial);
        if (b < 0)
            return refuseMissingBank(serial, "The bank \"%1\" is no longer there;[BR]it was not sorted.", shown);
        CAudioPresetBank sorted;
        // sortByName writes its result into a separate bank, and only the name and presets are
        // moved back, so other fields of the stored bank stay as they were.
        banks[b].sortByName(sorted);
        banks[b].name = sorted.name;
        banks[b].presets.swap(sorted.presets);
        return true;
    });
    return nullptr;
}

CError* CPresetManager::onBankLoad() {
    TRV_CHECK_CTX(openFileDialog(false, CString(), "cbf", "Compressed bank files", "on-bank-load", "defpath-bank"),
                  getFullName());
    return nullptr;
}

CError* CPresetManager::onBankSave() {
    CString text;
    if (mBankList) {
        const std::int32_t r = selectedBankRow();
        // Rows 0 and 1 suggest the built-in bank names and shared rows their own name, written
        // after the filename-prefix attribute.
        if (r == 0 || r == 1) text = r == 0 ? "Session Bank" : "Factory ROM";
        if (isSharedBank(r - 2)) text = mSharedBanks[r - 2].name;
    } else if (isSharedBank(0)) {
        text = mSharedBanks[0].name;
    }
    TRV_CHECK_CTX(openFileDialog(true, getAttrStr("filename-prefix") + text, "cbf", "Compressed bank files",
                                 "on-bank-save", "defpath-bank"),
                  getFullName());
    return nullptr;
}

CError* CPresetManager::onPerformBankLoad(CAttrMap& args) {
    const CString fileName = argText(args, "filename");
    if (fileName.isEmpty()) return nullptr;
    std::int32_t c = bankIndex();
    // c is clamped to -1 .. count - 1, so a built-in bank (-2 or -1) counts as no bank and an
    // index past the end means the last bank.
    if (c < 0) c = -1;
    if (c > mSharedBanks.count() - 1) c = mSharedBanks.count() - 1;

    CByteBuffer bytes;
    CAudioPresetBank loaded;
    // The file must hold a chunk with the bank's kChunkId; its bytes are then parsed into loaded.
    CError* error = CFileReader::readChunkFile(argText(args, "path") + fileName, CAudioPresetBank::kChunkId, bytes);
    if (!error) {
        CMemoryReader reader(bytes);
        error = loaded.load(reader);
    }
    bool accepted = !error;
    // Any read or parse error is discarded here and told only through the error-bank-load report.
    CError::destroy(error);
    // Every loaded preset must pass checkPresetId; a single failure rejects the whole file.
    for (int i = 0; i < loaded.presets.count() && accepted; ++i) accepted = checkPresetId(loaded.presets[i]);
    if (!accepted) {
        TRV_CHECK_CTX(report("error-bank-load"), getFullName());
        return nullptr;
    }
    // Below that bank (at the top without one).
    const std::uint64_t below = bankSerial(c);
    const CString belowName = below ? mSharedBanks[c].name : CString();
    std::int32_t p = 0;
    if (!changeSharedBanks([&](COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
            const std::int32_t at = below ? findSerial(serials, below) : -1;
            if (at < 0 && below && findSerial(mUnclearBanks, below) >= 0)
                return refuseMissingBank(below, "", belowName);
            // The loaded bank goes right after the chosen one: at = -1 (no bank, or gone but not
            // unclear) gives index 0, and at = 0 gives index 1.
            p = at + 1;
            banks.insertOwned(p, ownedCreate<CAudioPresetBank>(loaded));
            serials.insert(p, ++mBankSerialCounter);
            return true;
        }))
        return nullptr;
    // Without a bank list there is nothing to select.
    if (mBankList) {
        mBankList->getTextWrapper()->selectParagraph(p + 2);
        revealListSelection(mBankList);
    }
    return nullptr;
}

CError* CPresetManager::onPerformBankSave(CAttrMap& args) {
    const CString fileName = argText(args, "filename");
    if (fileName.isEmpty()) return nullptr;
    const CString path = argText(args, "path") + fileName;
    const std::int32_t b = bankIndex();
    // -2 is the Session Bank and -1 the Factory ROM; neither is held here, so the bank is
    // requested from the audio side and written when onBankData receives it.
    if (b == -2 || b == -1) {
        // Nothing happens unless registered with the audio side and the client still resolves.
        if (mRegistryListenId == kNone) return nullptr;
        CAudioInterfaceClient* client = mInterfaceClient.resolve();
        if (!client) return nullptr;
        CPresetManagerRequest request;
        request.isBankToFile = 1;
        request.filePath = path;
        // The last argument picks the Factory ROM.
        client->requestBank(mRegistryListenId, newRequest(request), b == -1);
        return nullptr;
    }
    if (!isSharedBank(b)) return nullptr;
    TRV_CHECK_CTX(saveBankFile(path, mSharedBanks[b]), getFullName());
    return nullptr;
}

CError* CPresetManager::onBankData(std::uint32_t requestId, const CAudioPresetBank& bank) {
    // Only replies to requests recorded in mPendingRequests are handled; unknown ids are ignored.
    auto* node = mPendingRequests.find(std::int32_t(requestId));
    if (!node) return nullptr;
    const CPresetManagerRequest request = node->value;
    // The record goes whatever happens next: a failed write is told once.
    mPendingRequests.erase(std::int32_t(requestId));
    // Only bank-to-file requests write anything.
    if (!request.isBankToFile) return nullptr;
    TRV_CHECK_CTX(saveBankFile(request.filePath, bank), getFullName());
    return nullptr;
}
