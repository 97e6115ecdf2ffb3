#pragma once

#include <cstdint>

#include "Audio/CAudioParamUndoHistory.h"
#include "Core/CObject.h"
#include "Core/COwnedPtr.h"
#include "Core/CRecursiveMutex.h"

class CAudioParamCollector;
class CAudioParamUndoData;
class CStringArray;

// The undo history of a plug-in instance: the undo data of user actions as
// entries, and the position up to which they are applied. Never created on
// its own: the audio-side endpoint of the parameter interface derives from
// it, sets collector in its init and overrides onHistoryChanged to tell its
// clients. The parameter registry submits preset activations, keeps a
// history per program and exchanges or copies the history.
//
// Attribute: "undo-count-max", the most entries kept (5 or more; else 4).
//
// Lock order: mutex first, then the parameter locks of undo and redo
// writes. mutex is recursive: onHistoryChanged runs with it held and may
// read the history again.
class CAudioParamUndo : public CObject {
    TRV_ABSTRACT_OBJECT_CLASS(CAudioParamUndo, CObject)

public:
    // The name of the state before the oldest entry in getHistory.
    static const char* const kHistoryStartName;

    CAudioParamUndo() = default;
    ~CAudioParamUndo() override = default;

    // First pass: reads "undo-count-max".
    CError* init() override;

    // Called with mutex held after submit appended an entry, after
    // setHistoryPosition moved (when asked to notify) and after
    // exchangeHistory and clearHistory. Does nothing here.
    virtual void onHistoryChanged();

    // Takes over the undo data of a finished action (null is ignored): an
    // action that recorded nothing is deleted; a mergeable action merges
    // into the current last entry when that one is mergeable with the same
    // key, no redo tail follows it and merge succeeds; otherwise the redo
    // tail is cut, the oldest entry dropped at maxCount, and the data
    // appended as the new current entry.
    void submit(CAudioParamUndoData* data);
    // "Undo history start", then each entry's name; position: how many
    // entries are applied (the index of the current state in names).
    void getHistory(CStringArray& names, std::int32_t* position);
    // Undoes or redoes entries one at a time until target entries are
    // applied. A target out of range, or the current position, changes
    // nothing and notifies nothing.
    void setHistoryPosition(std::int32_t target, bool notify);
    // holder receives the current history (what it held is deleted); the
    // history held by replacement (null or empty: none) is installed, and
    // replacement is left empty. holder and replacement may be one holder.
    void exchangeHistory(COwnedPtr<CAudioParamUndoHistory>& holder, COwnedPtr<CAudioParamUndoHistory>* replacement);
    // Deletes the history.
    void clearHistory();
    // holder receives a deep copy of the history (or nothing); no
    // notification.
    void copyHistory(COwnedPtr<CAudioParamUndoHistory>& holder);

    // Entries and position (for inspection; take mutex around the reads).
    std::int32_t getEntryCount();
    std::int32_t getPosition();

    CRecursiveMutex mutex;
    // Where undo and redo find the live parameters; set by the deriving
    // endpoint.
    CAudioParamCollector* collector = nullptr;
    std::int32_t maxCount = 4;
    COwnedPtr<CAudioParamUndoHistory> history;
};
