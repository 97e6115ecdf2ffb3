#pragma once

#include <cstdint>

#include "Core/CFileReader.h"
#include "Core/CMap.h"
#include "Core/COwnedPtr.h"
#include "Core/CString.h"

class CError;

// Persistent registry that gives every profiling name a stable integer id.
// The list lives in one text file that several processes may share: open
// loads it under the file's record lock, getId hands out ids (a new name gets
// the next free one), and save writes the list back and releases the lock.
//
// The file holds one entry per line, "<id>;<name>" in ascending id order,
// UTF-8 with line feeds.
class CProfilerList {
public:
    // The list file; relative to the current folder on systems without
    // drive letters.
    static const char* const kPath;

    CProfilerList() = default;
    // A held file is closed, which releases its lock.
    ~CProfilerList() = default;
    CProfilerList(const CProfilerList&) = delete;
    CProfilerList& operator=(const CProfilerList&) = delete;

    // Loads the list from the file (created empty when missing). A time-out
    // of 0 or more holds the file open and locked until save; with 0, a file
    // that another process holds fails at once ("File was not locked."). A
    // negative time-out waits for the lock without limit, loads and releases
    // the file at once.
    CError* open(std::int32_t timeoutMs);
    // The id of name; a new name gets the highest id + 1.
    std::int32_t getId(const CString& name);
    // Writes the whole list back to the file and releases it. Without a held
    // file the file is rewritten without the lock.
    CError* save();

    // The largest id loaded or handed out; -1 while the list is empty.
    std::int32_t getHighestId() const { return mHighestId; }
    // The name written for id, or null.
    const CString* getName(std::int32_t id) const;
    // The number of names.
    int count() const { return mIdsByName.count(); }
    bool isFileHeld() const { return mFile.get() != nullptr; }

private:
    void storeEntry(const CString& name, std::int32_t id);

    std::int32_t mHighestId = -1;
    COwnedPtr<CFileReader> mFile;
    CMap<std::int32_t, const CString*> mNamesById;  // values point to keys of mIdsByName
    CMap<CString, std::int32_t> mIdsByName;
};
