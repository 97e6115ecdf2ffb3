#pragma once

#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CView.h"

class CAudioInterfaceClient;
class CValueList;

// "ui:history": the editor's undo and redo control. Keeps the buttons
// ".button-undo" and ".button-redo" (and, with "is-log-enabled", the history
// button ".button-select") in step with the audio side's undo history, as
// the interface client last received it, and turns clicks into
// "set-undo-history-pos". Entry 0 of the history is its start; position p
// means entries 1..p are in effect.
//
// The entry titles go to the value list ".history-list", which the history
// button shows as its items; its "selected-item" follows the position.
// Undo is disabled at position 0, redo at the last entry, both for an empty
// history. Events: "undo-clicked", "redo-clicked" (from the buttons'
// commands) and "popup-result" with "index" (the history button's choice;
// one without a valid index does nothing, so a stray result never undoes
// the whole history).
//
// Attributes: "interface-client" (required), "is-log-enabled". A missing
// child fails the third init pass. Editor thread only.
class CHistory : public CView {
    TRV_OBJECT_CLASS(CHistory, CView)
public:
    CHistory() = default;
    ~CHistory() override;

    // CView::initChilds, the children, then the client reference, whose
    // binding runs the first refresh.
    CError* initChilds() override;
    // Goes to the chosen entry; the view's own popup handling is not run.
    CError* onPopupResult(CAttrMap& args) override;

    // "history-change": the client's history to the list and the buttons.
    virtual CError* onHistoryChange();
    virtual CError* onRedoClicked();
    virtual CError* onUndoClicked();

    CValueList* getHistoryList() const { return mHistoryList; }

private:
    CError* updateButtons(std::int32_t position);
    void sendPosition(std::int64_t position);

    CObject* mUndoButton = nullptr;
    CObject* mHistoryButton = nullptr;
    CObject* mRedoButton = nullptr;
    CValueList* mHistoryList = nullptr;
    CTarget<CAudioInterfaceClient> mInterfaceClient;
};
