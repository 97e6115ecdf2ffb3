#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"

// The operations on whole banks: shared banks are changed in memory and
// written back; the Session Bank and the Factory ROM are fetched from the
// audio side to be saved.


CError* CPresetManager::onBankAdd(CAttrMap& args) {
    if (!mBankList) return nullptr;
    std::int32_t p = mSharedBanks.count();
    if (argBool(args, "is-insert")) {
        const std::int32_t r = selectedBankRow();
        p = (r > 2 ? r : 2) - 2;
        if (p > mSharedBanks.count()) p = mSharedBanks.count();
    }
    CAudioPresetBank* bank = mSharedBanks.insertOwned(p, ownedCreate<CAudioPresetBank>());
    insertBankSerial(p);
    bank->name = getAttrStr("defbankname");
    if (!saveSharedBanks()) return nullptr;
    mBankList->getTextWrapper()->selectParagraph(p + 2);
    revealListSelection(mBankList);
    mIsRenameNewBank = true;
    return nullptr;
}

CError* CPresetManager::onBankCanRename() {
    if (!mBankList || selectedBankRow() < 2) return nullptr;
    TRV_CHECK_CTX(mBankList->beginParagraphEdit(-1, false), getFullName());
    return nullptr;
}

CError* CPresetManager::onBankRename(CAttrMap& args) {
    if (!mBankList) return nullptr;
    // The paragraph that the edit box changed.
    std::int32_t r = argInt(args, "paragraph-index");
    if (r < 0) r = selectedBankRow();
    if (r < 2 || !isSharedBank(r - 2)) return nullptr;
    CTextWrapper* wrapper = mBankList->getTextWrapper();
    wrapper->ensureLayout();
    if (r >= wrapper->getParagraphCount()) return nullptr;
    mSharedBanks[r - 2].name = wrapper->getParagraph(r).sourceText;
    saveSharedBanks();
    return nullptr;
}

CError* CPresetManager::onBankDelete() {
    if (!mBankList) return nullptr;
    const std::int32_t r = selectedBankRow();
    if (r < 2 || !isSharedBank(r - 2)) return nullptr;
    mSharedBanks.remove(r - 2);
    mBankSerials.remove(r - 2);
    saveSharedBanks();
    return nullptr;
}

CError* CPresetManager::onBankSort() {
    const std::int32_t b = bankIndex();
    if (!isSharedBank(b)) return nullptr;
    CAudioPresetBank sorted;
    mSharedBanks[b].sortByName(sorted);
    mSharedBanks[b].name = sorted.name;
    mSharedBanks[b].presets.swap(sorted.presets);
    saveSharedBanks();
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
    if (c < 0) c = -1;
    if (c > mSharedBanks.count() - 1) c = mSharedBanks.count() - 1;

    CByteBuffer bytes;
    CAudioPresetBank loaded;
    CError* error = CFileReader::readChunkFile(argText(args, "path") + fileName, CAudioPresetBank::kChunkId, bytes);
    if (!error) {
        CMemoryReader reader(bytes);
        error = loaded.load(reader);
    }
    bool accepted = !error;
    CError::destroy(error);
    for (int i = 0; i < loaded.presets.count() && accepted; ++i) accepted = checkPresetId(loaded.presets[i]);
    if (!accepted) {
        TRV_CHECK_CTX(report("error-bank-load"), getFullName());
        return nullptr;
    }
    CAudioPresetBank* bank = mSharedBanks.insertOwned(c + 1, ownedCreate<CAudioPresetBank>());
    insertBankSerial(c + 1);
    bank->name = loaded.name;
    bank->presets.swap(loaded.presets);
    if (!saveSharedBanks()) return nullptr;
    if (mBankList) {
        mBankList->getTextWrapper()->selectParagraph(c + 3);
        revealListSelection(mBankList);
    }
    return nullptr;
}

CError* CPresetManager::onPerformBankSave(CAttrMap& args) {
    const CString fileName = argText(args, "filename");
    if (fileName.isEmpty()) return nullptr;
    const CString path = argText(args, "path") + fileName;
    const std::int32_t b = bankIndex();
    if (b == -2 || b == -1) {
        if (mRegistryListenId == kNone) return nullptr;
        CAudioInterfaceClient* client = mInterfaceClient.resolve();
        if (!client) return nullptr;
        CPresetManagerRequest request;
        request.isBankToFile = 1;
        request.filePath = path;
        client->requestBank(mRegistryListenId, newRequest(request), b == -1);
        return nullptr;
    }
    if (!isSharedBank(b)) return nullptr;
    TRV_CHECK_CTX(saveBankFile(path, mSharedBanks[b]), getFullName());
    return nullptr;
}

CError* CPresetManager::onBankData(std::uint32_t requestId, const CAudioPresetBank& bank) {
    auto* node = mPendingRequests.find(std::int32_t(requestId));
    if (!node) return nullptr;
    const CPresetManagerRequest request = node->value;
    // The record goes whatever happens next: a failed write is told once.
    mPendingRequests.erase(std::int32_t(requestId));
    if (!request.isBankToFile) return nullptr;
    TRV_CHECK_CTX(saveBankFile(request.filePath, bank), getFullName());
    return nullptr;
}
