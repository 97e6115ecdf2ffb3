#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CRecursiveMutex.h"

// The process-wide table of visualisation export slots, shared by every
// plug-in instance of the process. The first collector that needs it makes
// it under processMutex(); it lives until the library is unloaded.
//
// The slots themselves come with the visualisation collector; until then
// only the process-wide state exists: the mutex and the table pointer, made
// by the library's start-up (initProcessState) and released at unload
// (releaseProcessState), which destroys a table that was made.
class CAudioVizSlotManager : public CTrvMemAllocator {
public:
    static constexpr int kSlotCount = 48;

    // Guards the table pointer (and the making of the table).
    static CRecursiveMutex& processMutex();
    // The table, or null while no collector has made it.
    static CAudioVizSlotManager* getTable() { return sTable; }
    static void setTable(CAudioVizSlotManager* table) { sTable = table; }

    // Start-up: the mutex, and no table.
    static void initProcessState();
    // Unload: deletes the table when there is one, then the mutex.
    static void releaseProcessState();

private:
    static CAudioVizSlotManager* sTable;
};
