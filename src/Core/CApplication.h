#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CStringMap.h"

class CObject;
struct CResourceTableEntry;

// What the product gives the application: its creator tables (registered in
// this order), its embedded resource table and the name of its shared data
// set. Lives as long as the application.
struct CApplicationSetup {
    const CCreatorTableEntry* const* creatorTables;
    int creatorTableCount;
    const CResourceTableEntry* resources;  // may be null
    const char* sharedDataSet;             // "SharedData.xml"; empty: the shared root's passes only
};

// The running application: made by the product's start-up when the library
// loads, finished at unload. Its state lives in the static registries (class
// registry, resource map, shared object); the object itself only marks that
// the application runs.
//
//   CObject* root = nullptr;                                  // an instance or editor
//   if (CError* error = CApplication::initRootObject(&root, CString())) ...
//   ...
//   CObject::destroy(root);
//
// Besides, the process-wide texts of the start-up live here: the start time,
// the build information and the identity texts.
class CApplication : public CCheckedObject {
public:
    explicit CApplication(const CApplicationSetup& setup) : mSetup(setup) {}
    ~CApplication() override = default;
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // Logs "Initializing application...", binds "release-child-bridged" for
    // plain objects, registers every creator table, maps the embedded
    // resources and builds the shared object from the shared data set.
    // Failures of a table or of the data set are logged and the start goes
    // on; never fails.
    CError* init();

    // Registers the rows of one creator table (see CClassRegistry).
    static CError* registerCreators(const CCreatorTableEntry* table);
    // A new record with two empty tables in the class-information list.
    static CClassInfo* newClassInfo();

    // Makes and registers the shared object, then loads the data set into
    // it (the empty name: only the root's three passes). A second call fails
    // and leaves the first tree untouched. A load failure leaves the shared
    // object registered with what was built.
    static CError* initSharedObject(const CString& dataSetName);
    // Makes the root of an instance or editor tree (its own CObjectTree,
    // ids rising from 1), optionally loading a data set into it. Fails when
    // no shared object exists; on a load failure the root is destroyed.
    static CError* initRootObject(CObject** out, const CString& dataSetName);

    // Logs "Finalizing application..." and deletes the application object.
    // The shared tree and the registries stay for their own teardown.
    static void finish(CApplication* application);

    // The running application, null before start and after finish.
    static CApplication* getApplication() { return sApplication; }
    static void setApplication(CApplication* application) { sApplication = application; }

    // ---- Start-up texts and stamps ----
    // The start time stamp (the raw monotonic clock, nanoseconds) and the
    // seconds since then.
    static void setStartTime();
    static std::uint64_t getStartTimeNs() { return sStartTimeNs; }
    static double getSecondsSinceStart();

    // The build information ("_build-plat", "_bundle-id", ...): filled from
    // its key=value text at start-up (parseKeyValueList), released at unload.
    static void initBuildInfo(const char* text);
    static void releaseBuildInfo();
    static const CString& getBuildInfo(const char* key);

    // The identity texts: author, maker ("Tarvelo"), group ("Audio
    // Plug-Ins"), product ("Ondalis") and plug-in format ("VST3").
    static void initIdentity(const char* author, const char* maker, const char* group, const char* product,
                             const char* format);
    static void releaseIdentity();
    static const CString& getAuthorName();
    static const CString& getMakerName();
    static const CString& getGroupName();
    static const CString& getProductName();
    static const CString& getPluginFormat();
    // "<maker> <product> <format> " (with the final blank).
    static CString getApplicationName();

    // Set by the library's static start-up once it has run (test programs
    // then skip their own start-up steps).
    static void markStaticStartupDone(bool done) { sStaticStartupDone = done; }
    static bool isStaticStartupDone() { return sStaticStartupDone; }

private:
    const CApplicationSetup& mSetup;

    static CApplication* sApplication;
    static std::uint64_t sStartTimeNs;
    static bool sStaticStartupDone;
};

// Fills map from "k=v;k2=v2": the map is emptied first; pieces are split at
// ";" (empty pieces skipped) and each at "=" (empty parts kept): one part k
// gives k = "", two or more k = the second part (the rest ignored). A null
// text leaves the map empty.
void parseKeyValueList(CStringMap& map, const char* text);
