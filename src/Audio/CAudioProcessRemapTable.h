#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/CMutex.h"
#include "Core/CString.h"

class CAudioParamCollector;

// The remapping registrations of the processes of one instance: old full
// parameter name -> the new full name and the number of processes that
// registered it. The process builder enters each pair of a definition's
// remapping definitions (and the collector's remapping table with it); a
// process gives its registrations back when it is destroyed, and an entry
// goes with its last registration.
//
// The collector keeps its own remapping table, which has no counts and
// cannot forget an entry: a name stays remapped there for the collector's
// lifetime, also after its last registration is given back.
struct CAudioProcessRemapEntry {
    CString newName;
    std::uint32_t count = 0;
};

class CAudioProcessRemapTable {
public:
    CAudioProcessRemapTable() = default;
    CAudioProcessRemapTable(const CAudioProcessRemapTable&) = delete;
    CAudioProcessRemapTable& operator=(const CAudioProcessRemapTable&) = delete;

    // Finds or makes the entry of oldName: its new name becomes newName and
    // its count grows by 1; the collector (when given) gets the remapping.
    void add(CAudioParamCollector* collector, const CString& oldName, const CString& newName);
    // Lowers the count of oldName's entry; the entry goes when it reaches 0.
    void release(const CString& oldName);
    // The registrations of oldName (0 without entry).
    std::uint32_t count(const CString& oldName);
    // The new name of oldName's entry, or the empty text.
    CString newName(const CString& oldName);
    std::int32_t entryCount();

private:
    CMutex mMutex;
    CMap<CString, CAudioProcessRemapEntry> mEntries;
};
