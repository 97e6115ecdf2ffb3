#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CString.h"

// The process's single file-dialog service. It shows the system's panels
// for objects of the editor and sends the outcome back as an event; the
// requests come with the window layer. What exists from load on is its
// state: the default folder, the request records and their mutex, made by
// the library's start-up (createInstance) and destroyed at unload.
class CFileDialog : public CCheckedObject {
public:
    // Default folder ".", no records, next id 1.
    CFileDialog();
    ~CFileDialog() override = default;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // Application start: keeps nothing of the name; never fails.
    CError* init(const CString& applicationName);

    const CString& getDefaultFolder() const { return mDefaultFolder; }

    // The single instance (null before start-up and after unload).
    static CFileDialog* getInstance() { return sInstance; }
    static void createInstance();
    static void releaseInstance();

private:
    CString mDefaultFolder;
    CMap<std::int32_t, CString> mRecords;  // request id -> folder (grows with the requests)
    std::int32_t mNextId = 1;
    CRecursiveMutex mMutex;
    bool mInitialised = false;

    static CFileDialog* sInstance;
};
