/*
 * Handles the preset list's commands: activating, storing the plug-in's state into a bank,
 * deleting, renaming, setting the default, and loading and saving preset files. Built-in presets
 * and the plug-in's state are fetched by a request recorded in mPendingRequests. onPresetData
 * answers it by writing a file, storing a default, or placing the preset in a shared bank.
 * Shared-bank edits go through changeSharedBanks, where the bank is found by its serial and the
 * shown row is matched through matchPresetRow, so the edit can be refused when the preset is gone,
 * unclear or changed. onPresetRename relies on onPresetEditShown having recorded the row when the
 * box opened.
 */
#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"

// The operations on single presets: shared-bank presets are changed on the
// store item as it stands (their bank found by its serial); Session Bank and
// Factory ROM presets, and the plug-in's current state, are reached through
// the interface client.


CError* CPresetManager::onPresetActivate() {
    // Nothing happens unless registered with the audio side, a client resolves and a preset row is
    // selected.
    if (mRegistryListenId == kNone) return nullptr;
    CAudioInterfaceClient* client = mInterfaceClient.resolve();
    if (!client) return nullptr;
    const std::int32_t p = selectedPresetRow();
    if (p < 0) return nullptr;
    // Without a bank list the first shared bank (row 2) is meant.
    const std::int32_t s = mBankList ? selectedBankRow() : 2;
    if (s == 1) {
        // Factory ROM presets are activated by index; Session Bank ones by making that index the
        // current program.
        client->activateFactoryPreset(mRegistryListenId, p);
        return nullptr;
    }
    if (s == 0) {
        client->setCurrentProgram(mRegistryListenId, p);
        return nullptr;
    }
    const std::int32_t b = s - 2;
    if (!isSharedBank(b) || p >= mSharedBanks[b].presets.count()) return nullptr;
    // A shared preset is sent with the current group; a false return is reported as
    // error-preset-type.
    if (!client->activatePreset(mRegistryListenId, mSharedBanks[b].presets[p], currentGroup()))
        TRV_CHECK_CTX(report("error-preset-type"), getFullName());
    return nullptr;
}

// Asks the audio side for a preset to store, and the reply lands in onPresetData. It does nothing
// without registration, on a built-in row, without a preset id prefix or without a client.
CError* CPresetManager::requestStoreInBank(bool isInsert, bool isReplace) {
    if (mRegistryListenId == kNone) return nullptr;
    if (mBankList && selectedBankRow() < 2) return nullptr;
    if (mPresetIdPrefix.isEmpty()) return nullptr;
    CAudioInterfaceClient* client = mInterfaceClient.resolve();
    if (!client) return nullptr;
    // Without a bank list the first bank is meant (serial 0), made with the
    // preset when there is none.
    const std::int32_t b = bankIndex();
    // With a bank list, bankIndex must be a shared bank, which keeps mBankSerials[b] below in
    // range.
    if (mBankList && !isSharedBank(b)) return nullptr;
    CPresetManagerRequest request;
    request.isStoreInBank = 1;
    request.isInsert = isInsert ? 1 : 0;
    request.isReplace = isReplace ? 1 : 0;
    request.bankIndex = b;
    // Serial 0 marks the case without a list: onPresetData then uses the first bank and creates
    // one when none exists.
    request.bankSerial = mBankList ? mBankSerials[b] : 0;
    // Row, bank name and preset name are kept so the reply can find the same preset and name it in
    // refusals.
    request.presetRow = selectedPresetRow();
    if (mBankList) {
        request.bankName = mSharedBanks[b].name;
        if (request.presetRow >= 0 && request.presetRow < mSharedBanks[b].presets.count())
            request.presetName = getDisplayName(mSharedBanks[b].presets[request.presetRow].name);
    }
    // Unlike requestBuiltInPreset, this passes no factory flag, index -1 and the current group.
    client->requestPreset(mRegistryListenId, newRequest(request), false, -1, currentGroup());
    return nullptr;
}

void CPresetManager::requestBuiltInPreset(const CPresetManagerRequest& request, bool isFactory, std::int32_t index) {
    if (mRegistryListenId == kNone) return;
    CAudioInterfaceClient* client = mInterfaceClient.resolve();
    if (!client) return;
    // The group is kNone here, unlike a store request.
    client->requestPreset(mRegistryListenId, newRequest(request), isFactory, index, kNone);
}

CError* CPresetManager::onPresetAdd(CAttrMap& args) {
    // is-insert chooses between inserting at the selected row and appending.
    TRV_CHECK_CTX(requestStoreInBank(argBool(args, "is-insert"), false), getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetReplace() {
    TRV_CHECK_CTX(requestStoreInBank(false, true), getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetData(std::uint32_t requestId, const CAudioPreset& preset) {
    auto* node = mPendingRequests.find(std::int32_t(requestId));
    if (!node) return nullptr;
    // A change of the item whose reload is still on its way comes first,
    // while the record is pending: its row follows its preset through it.
    CError* reload = nullptr;
    // The exchange reads and clears the changed flag in one step, so a pending reload runs once,
    // before rows are matched.
    if (node->value.isStoreInBank && mSharedBanksChanged.exchange(false, std::memory_order_acq_rel)) {
        reload = onSharedBanksUpdate();
        // The reload can drop pending requests, so the node is looked up again; if it is gone,
        // only the reload's error is reported.
        node = mPendingRequests.find(std::int32_t(requestId));
        if (!node) {
            TRV_CHECK_CTX(reload, getFullName());
            return nullptr;
        }
    }
    const CPresetManagerRequest request = node->value;
    // The record goes whatever happens next: a failed write is told once.
    mPendingRequests.erase(std::int32_t(requestId));
    // The reload's error is reported only after the record has been copied and erased.
    TRV_CHECK_CTX(reload, getFullName());

    if (!request.isStoreInBank) {
        if (request.isPresetToFile)
            TRV_CHECK_CTX(savePresetFile(request.filePath, preset), getFullName());
        else if (request.isSetDefault)
            storeDefaultPreset(preset);
        return nullptr;
    }

    // The bank taken with the request, wherever it is now; gone, or changed
    // by another writer, it takes nothing.
    std::int32_t b = -1;
    std::int32_t target = -1;
    bool replace = false;
    const CString defaultName = getAttrStr("defpresetname");
    if (!changeSharedBanks([&](COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
            // With no serial (no bank list) and no banks, a first bank is created with a fresh
            // serial.
            if (!request.bankSerial && banks.isEmpty()) {
                banks.addNew();
                serials.add(++mBankSerialCounter);
            }
            // Serial 0 means the first bank, index 0.
            b = request.bankSerial ? findSerial(serials, request.bankSerial) : 0;
            if (b < 0 || b >= banks.count())
                return refuseMissingBank(request.bankSerial,
                                         "The bank \"%1\" is no longer there;[BR]the preset was not stored.",
                                         request.bankName);
            CAudioPresetBank& bank = banks[b];
            // The row as the window shows it, where that preset is now.
            std::int32_t q = request.presetRow;
            // unchanged starts from the request's isPresetChanged flag and becomes false when
            // matchPresetRow finds the current preset differs from the shown one.
            bool unchanged = !request.isPresetChanged;
            if (request.bankSerial && q >= 0)
                if (const CAudioPresetBank* mine = shownBank(request.bankSerial)) {
                    bool same = false;
                    // matchPresetRow maps the shown row to where that preset is now. -1 becomes
                    // kGoneRow so the checks below can tell a gone preset from an unclear one.
                    // Without a shown bank the row stays as requested.
                    q = matchPresetRow(*mine, q, bank, &same);
                    if (q == -1) q = CPresetManagerRequest::kGoneRow;
                    unchanged = unchanged && same;
                }
            // Stored beside or over a preset that cannot be told apart, it
            // might land at or take the wrong one.
            if ((request.isReplace || request.isInsert) && q == CPresetManagerRequest::kUnclearRow)
                return refuseMissingPreset(q, "", request.presetName);
            if (request.isReplace && q == CPresetManagerRequest::kGoneRow)
                return refuse("The preset \"%1\" is no longer there;[BR]it was not updated.", request.presetName);
            // Only the preset as the user saw it is updated: a sound or name
            // that another program gave it meanwhile is not replaced unseen.
            if (request.isReplace && q >= 0 && q < bank.presets.count() && !unchanged)
                return refuse("The preset \"%1\" was changed by another program;[BR]it was not updated.",
                              request.presetName);
            // Insert at an existing row pushes it down (row 2 becomes 3), and replace takes it
            // over; anything else, such as no selected row, appends at the end.
            const bool inRange = q >= 0 && q < bank.presets.count();
            replace = false;
            if (request.isInsert && inRange) {
                bank.presets.insertOwned(q, ownedCreate<CAudioPreset>());
                target = q;
            } else if (request.isReplace && inRange) {
                target = q;
                replace = true;
            } else {
                bank.presets.addNew();
                target = bank.presets.count() - 1;
            }
            CAudioPreset& stored = bank.presets[target];
            // A replaced preset keeps its displayed name; a new one takes the incoming name, or
            // defpresetname when that is empty.
            CString display = getDisplayName(replace ? stored.name : preset.name);
            if (!replace && display.isEmpty()) display = defaultName;
            // An updated preset stays the one it was; a new one is new.
            const std::uint64_t id = replace ? stored.storeId : 0;
            stored = preset;
            // Stored names are the manager's id prefix, a colon and the display name.
            stored.name = mPresetIdPrefix + ":" + display;
            stored.storeId = id;
            return true;
        }))
        return nullptr;
    // The new row is selected (and opened for its name) only while the list
    // still shows that bank: in another bank's list it would be a row of
    // that bank.
    if (bankIndex() != b) return nullptr;
    mPresetList->getTextWrapper()->selectParagraph(target);
    if (!replace) {
        revealListSelection(mPresetList);
        mIsRenameNewPreset = true;
    }
    return nullptr;
}

CError* CPresetManager::onPresetDelete() {
    // The built-in rows have nothing to delete.
    if (mBankList && selectedBankRow() < 2) return nullptr;
    const std::int32_t b = bankIndex();
    const std::int32_t p = selectedPresetRow();
    // The preset row must exist in the shown bank now.
    if (!isSharedBank(b) || p < 0 || p >= mSharedBanks[b].presets.count()) return nullptr;
    const std::uint64_t serial = bankSerial(b);
    const CString bankName = mSharedBanks[b].name;
    const CString presetName = getDisplayName(mSharedBanks[b].presets[p].name);
    changeSharedBanks([&](COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
        const std::int32_t at = findSerial(serials, serial);
        if (at < 0) return refuseMissingBank(serial, "The bank \"%1\" is no longer there.", bankName);
        // Only the preset as the user saw it goes.
        bool unchanged = false;
        const CAudioPresetBank* mine = shownBank(serial);
        // Without a shown copy the row counts as gone (-1).
        const std::int32_t row = mine ? matchPresetRow(*mine, p, banks[at], &unchanged) : -1;
        // A negative row, gone or unclear, goes to refuseMissingPreset together with the row value
        // itself.
        if (row < 0) return refuseMissingPreset(row, "The preset \"%1\" is no longer there.", presetName);
        if (!unchanged)
            return refuse("The preset \"%1\" was changed by another program;[BR]it was not deleted.", presetName);
        banks[at].presets.remove(row);
        return true;
    });
    // validateSelection(true) runs even when the change was refused.
    if (mBankList) TRV_CHECK_CTX(mBankList->validateSelection(true), getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetCanRename() {
    // Factory ROM presets cannot be renamed; Session Bank and shared ones can.
    if (mBankList && selectedBankRow() == 1) return nullptr;
    TRV_CHECK_CTX(mPresetList->beginParagraphEdit(-1, false), getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetEditShown() {
    mEditedPreset = EditedRow();
    // The row is always recorded, but bank details only for an existing shared preset, so a
    // Session Bank edit leaves a zero serial.
    const std::int32_t p = mPresetList->getEditedParagraph();
    const std::int32_t b = bankIndex();
    mEditedPreset.row = p;
    if (!isSharedBank(b) || p < 0 || p >= mSharedBanks[b].presets.count()) return nullptr;
    mEditedPreset.bankSerial = bankSerial(b);
    mEditedPreset.presetRow = p;
    mEditedPreset.bankName = mSharedBanks[b].name;
    // The display name from when the box opened is what the rename later compares against.
    mEditedPreset.presetName = getDisplayName(mSharedBanks[b].presets[p].name);
    return nullptr;
}

CError* CPresetManager::onPresetRename(CAttrMap& args) {
    const std::int32_t i = argInt(args, "paragraph-index");
    // Without a paragraph index nothing is renamed.
    if (i < 0) return nullptr;
    const EditedRow edited = mEditedPreset;
    // The record is cleared before any return so it serves one edit only.
    mEditedPreset = EditedRow();
    // The text as typed (a leading "[N/A]" included), also when the row
    // went away under the box.
    CString text = argText(args, "text");
    if (!args.findAttr("text")) {
        CTextWrapper* wrapper = mPresetList->getTextWrapper();
        wrapper->ensureLayout();
        // A paragraph past the end gives empty text.
        text = i < wrapper->getParagraphCount() ? wrapper->getParagraph(i).sourceText : CString();
    }
    // The preset the box was opened on, wherever it is now.
    EditedRow target = edited;
    if (edited.row != i || !edited.bankSerial) {
        const std::int32_t b = bankIndex();
        // Session Bank presets are renamed by the plug-in through the client, by row index. The
        // blank check compares against the session name at that row, or an empty name when the row
        // is out of range.
        if (b == -2) {
            if (mRegistryListenId == kNone) return nullptr;
            const CString kept = i < mSessionPresetNames.count() ? getDisplayName(mSessionPresetNames[i]) : CString();
            if (refuseBlankName(text, "preset", kept)) return nullptr;
            if (CAudioInterfaceClient* client = mInterfaceClient.resolve())
                client->renamePreset(mRegistryListenId, i, text);
            return nullptr;
        }
        // The Factory ROM (b == -1) and rows past the bank's end are ignored.
        if (!isSharedBank(b) || i >= mSharedBanks[b].presets.count()) return nullptr;
        target.bankSerial = bankSerial(b);
        target.presetRow = i;
        target.bankName = mSharedBanks[b].name;
        target.presetName = getDisplayName(mSharedBanks[b].presets[i].name);
    }
    if (refuseBlankName(text, "preset", target.presetName)) return nullptr;
    changeSharedBanks([&](COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
        const std::int32_t at = findSerial(serials, target.bankSerial);
        if (at < 0)
            return refuseMissingBank(target.bankSerial,
                                     "The bank \"%1\" is no longer there;[BR]the preset was not renamed.",
                                     target.bankName);
        // Only the preset as the user saw it is renamed (its name as when
        // the box opened): a name or sound that another program gave it
        // meanwhile is not replaced unseen.
        bool unchanged = false;
        const CAudioPresetBank* mine = shownBank(target.bankSerial);
        const std::int32_t row = mine ? matchPresetRow(*mine, target.presetRow, banks[at], &unchanged) : -1;
        if (row < 0)
            return refuseMissingPreset(row, "The preset \"%1\" is no longer there;[BR]it was not renamed.",
                                       target.presetName);
        // Both the match flag and the display name from when the box opened must still hold.
        if (!unchanged || getDisplayName(banks[at].presets[row].name) != target.presetName)
            return refuse("The preset \"%1\" was changed by another program;[BR]it was not renamed.",
                          target.presetName);
        CAudioPreset& preset = banks[at].presets[row];
        // The id part before the first colon is kept: "abc:Lead" renamed to "Pad" becomes
        // "abc:Pad", and a name with no colon becomes ":Pad".
        const int colon = preset.name.findChar(U':');
        const CString identifier = colon >= 0 ? preset.name.substring(0, colon) : CString();
        preset.name = identifier + ":" + text;
        return true;
    });
    return nullptr;
}

CError* CPresetManager::onPresetSetDefault() {
    const std::int32_t p = selectedPresetRow();
    if (p < 0) return nullptr;
    const std::int32_t b = bankIndex();
    // Built-in presets (-2 Session Bank, -1 Factory ROM) are fetched, and onPresetData calls
    // storeDefaultPreset with the reply.
    if (b < 0) {
        CPresetManagerRequest request;
        request.isSetDefault = 1;
        requestBuiltInPreset(request, b == -1, p);
        return nullptr;
    }
    if (!isSharedBank(b) || p >= mSharedBanks[b].presets.count()) return nullptr;
    // A shared preset is already at hand and is stored at once.
    storeDefaultPreset(mSharedBanks[b].presets[p]);
    return nullptr;
}

CError* CPresetManager::onPresetLoad() {
    TRV_CHECK_CTX(openFileDialog(false, CString(), "cpf", "Compressed preset files", "on-preset-load",
                                 "defpath-preset"),
                  getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetSave() {
    CString text;
    const std::int32_t p = selectedPresetRow();
    // The suggested file name is the row's display text after the filename-prefix attribute.
    if (p >= 0) text = mPresetList->getTextWrapper()->getParagraph(p).displayText;
    TRV_CHECK_CTX(openFileDialog(true, getAttrStr("filename-prefix") + text, "cpf", "Compressed preset files",
                                 "on-preset-save", "defpath-preset"),
                  getFullName());
    return nullptr;
}

CError* CPresetManager::onPerformPresetLoad(CAttrMap& args) {
    const CString fileName = argText(args, "filename");
    if (fileName.isEmpty()) return nullptr;
    CByteBuffer bytes;
    CAudioPreset loaded;
    CError* error = CFileReader::readChunkFile(argText(args, "path") + fileName, CAudioPreset::kChunkId, bytes);
    if (!error) {
        CMemoryReader reader(bytes);
        error = loaded.load(reader);
    }
    // The preset must parse and pass checkPresetId; the error itself is discarded and
    // error-preset-load is reported instead.
    const bool accepted = !error && checkPresetId(loaded);
    CError::destroy(error);
    if (!accepted) {
        TRV_CHECK_CTX(report("error-preset-load"), getFullName());
        return nullptr;
    }

    const std::int32_t b = bankIndex();
    std::int32_t p = selectedPresetRow();
    // Selected rows below -1 count as no selection.
    if (p < -1) p = -1;
    if (b == -2) {
        if (mRegistryListenId == kNone) return nullptr;
        CAudioInterfaceClient* client = mInterfaceClient.resolve();
        // In the Session Bank a loaded file is only activated, with no group, and not stored.
        if (client && !client->activatePreset(mRegistryListenId, loaded, kNone))
            TRV_CHECK_CTX(report("error-preset-type"), getFullName());
        return nullptr;
    }
    // The Factory ROM, and a row past the shown bank's end, do nothing.
    if (!isSharedBank(b) || p >= mSharedBanks[b].presets.count()) return nullptr;
    const std::uint64_t serial = bankSerial(b);
    const CString bankName = mSharedBanks[b].name;
    std::int32_t inserted = 0;
    if (!changeSharedBanks([&](COwnedArray<CAudioPresetBank>& banks, CArray<std::uint64_t>& serials) {
            const std::int32_t at = findSerial(serials, serial);
            if (at < 0)
                return refuseMissingBank(serial, "The bank \"%1\" is no longer there;[BR]the preset was not added.",
                                         bankName);
            // Below the selected preset where it is now (at the top when
            // none is selected, or it is gone).
            const CAudioPresetBank* mine = shownBank(serial);
            // With no selection or no shown copy, row is -1 and the preset goes to index 0. If
            // shown row 1 is now found at row 3, the preset goes to index 4.
            const std::int32_t row = p >= 0 && mine ? matchPresetRow(*mine, p, banks[at]) : -1;
            if (row == CPresetManagerRequest::kUnclearRow)
                return refuseMissingPreset(row, "", getDisplayName(mine->presets[p].name));
            inserted = row + 1;
            banks[at].presets.insertOwned(inserted, ownedCreate<CAudioPreset>(loaded));
            return true;
        }))
        return nullptr;
    // The new row is selected only if the list still shows the bank with that serial.
    if (bankSerial(bankIndex()) != serial) return nullptr;
    mPresetList->getTextWrapper()->selectParagraph(inserted);
    revealListSelection(mPresetList);
    return nullptr;
}

CError* CPresetManager::onPerformPresetSave(CAttrMap& args) {
    const CString fileName = argText(args, "filename");
    const std::int32_t p = selectedPresetRow();
    if (fileName.isEmpty() || p < 0) return nullptr;
    const CString path = argText(args, "path") + fileName;
    const std::int32_t b = bankIndex();
    // Built-in presets are fetched and written when onPresetData receives them; -1 picks the
    // Factory ROM.
    if (b < 0) {
        CPresetManagerRequest request;
        request.isPresetToFile = 1;
        request.filePath = path;
        requestBuiltInPreset(request, b == -1, p);
        return nullptr;
    }
    if (!isSharedBank(b) || p >= mSharedBanks[b].presets.count()) return nullptr;
    // A shared preset is written at once from mSharedBanks.
    TRV_CHECK_CTX(savePresetFile(path, mSharedBanks[b].presets[p]), getFullName());
    return nullptr;
}
