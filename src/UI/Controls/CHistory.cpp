/*
 * Keeps the undo controls in step with the audio side's undo history through the interface client.
 * Each reported change reaches onHistoryChange, which copies the client's entry names to the list,
 * sets the history button's selection and sets the buttons' disabled state from the current
 * position. Undo, redo and a popup choice each send a new position through sendPosition. The
 * display changes only when the client reports the resulting history back.
 */
#include "UI/Controls/CHistory.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "UI/CValueList.h"

TRV_CLASS_INFO_BEGIN(CHistory)
    TRV_BIND_EVENT("history-change", onHistoryChange);
    TRV_BIND_EVENT("redo-clicked", onRedoClicked);
    TRV_BIND_EVENT("undo-clicked", onUndoClicked);
TRV_CLASS_INFO_END

CHistory::~CHistory() = default;

CError* CHistory::initChilds() {
    TRV_CHECK_CTX(CView::initChilds(), getFullName());
    TRV_CHECK_CTX(findObjectChecked(&mRedoButton, CString(".button-redo")), getFullName());
    TRV_CHECK_CTX(findObjectChecked(&mUndoButton, CString(".button-undo")), getFullName());
    TRV_CHECK_CTX(findObjectChecked(&mHistoryList, CString(".history-list")), getFullName());
    // Without "is-log-enabled", mHistoryButton stays null and onHistoryChange skips the selection.
    if (getAttrBool("is-log-enabled"))
        TRV_CHECK_CTX(findObjectChecked(&mHistoryButton, CString(".button-select")), getFullName());
    // Binding runs "history-change" once: the first refresh.
    mInterfaceClient.init(this, CString::emptyString, CString("history-change"), nullptr,
                          CString("interface-client"));
    mInterfaceClient.isRequired = true;
    // Each "undo-history-changed" from the client is raised on this view as "history-change".
    mInterfaceClient.listen(CString("undo-history-changed"), CString("history-change"));
    return nullptr;
}

CError* CHistory::onHistoryChange() {
    CAudioInterfaceClient* client = mInterfaceClient.resolve();
    if (!client || !mHistoryList) return nullptr;
    const std::int32_t position = client->getUndoHistoryPos();
    TRV_CHECK_CTX(mHistoryList->setItems(client->getUndoHistoryNames()), getFullName());
    if (mHistoryButton) TRV_CHECK_CTX(mHistoryButton->setAttrInt(CString("selected-item"), position, true), getFullName());
    TRV_CHECK_CTX(updateButtons(position), getFullName());
    return nullptr;
}

CError* CHistory::updateButtons(std::int32_t position) {
    const std::int32_t count = mHistoryList->getItems().count();
    const CString disabled("is-disabled");
    // An empty list or a negative position disables both buttons.
    if (count == 0 || position < 0) {
        TRV_CHECK_CTX(mRedoButton->setAttrInt(disabled, 1, true), getFullName());
        TRV_CHECK_CTX(mUndoButton->setAttrInt(disabled, 1, true), getFullName());
        return nullptr;
    }
    // E.g. with three entries (positions 0..2), position 2 disables redo, position 0 disables
    // undo, and position 1 enables both.
    TRV_CHECK_CTX(mRedoButton->setAttrInt(disabled, position >= count - 1 ? 1 : 0, true), getFullName());
    TRV_CHECK_CTX(mUndoButton->setAttrInt(disabled, position == 0 ? 1 : 0, true), getFullName());
    return nullptr;
}

void CHistory::sendPosition(std::int64_t position) {
    // Positions outside the history travel as they are (-1 as 0xFFFFFFFF):
    // the audio side ignores them.
    if (CAudioInterfaceClient* client = mInterfaceClient.resolve())
        client->setUndoHistoryPos(std::uint32_t(position));
}

CError* CHistory::onUndoClicked() {
    if (CAudioInterfaceClient* client = mInterfaceClient.resolve())
        sendPosition(std::int64_t(client->getUndoHistoryPos()) - 1);
    return nullptr;
}

CError* CHistory::onRedoClicked() {
    if (CAudioInterfaceClient* client = mInterfaceClient.resolve())
        sendPosition(std::int64_t(client->getUndoHistoryPos()) + 1);
    return nullptr;
}

CError* CHistory::onPopupResult(CAttrMap& args) {
    const CAttrValue* index = args.findAttr("index");
    if (!index) return nullptr;
    bool ok = false;
    const std::int32_t position = index->getInt(&ok);
    // A non-integer index, or one outside the list, is dropped.
    if (!ok || position < 0 || !mHistoryList || position >= mHistoryList->getItems().count()) return nullptr;
    sendPosition(position);
    return nullptr;
}
