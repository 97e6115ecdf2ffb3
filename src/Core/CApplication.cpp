/*
 * Starts and runs the application and keeps the process-wide start-up texts. init registers the
 * setup's creator tables in their given order, maps the embedded resources and builds the shared
 * object. initRootObject then builds instance or editor roots, and it requires the shared object
 * to exist first. The build information and identity texts live in pool blocks from memAlloc,
 * built with placement new and torn down by hand in the release functions. Every getter falls back
 * to the empty string while its block is absent.
 */
#include "Core/CApplication.h"

#include <new>

#include "Core/CLog.h"
#include "Core/CObject.h"
#include "Core/CObjectTree.h"
#include "Core/CResourceTable.h"
#include "Core/CStringArray.h"
#include "Platform/CMonotonicClock.h"

CApplication* CApplication::sApplication = nullptr;
std::uint64_t CApplication::sStartTimeNs = 0;
bool CApplication::sStaticStartupDone = false;

namespace {

// Five texts held in one pool block, so a single release destroys all of them together.
struct Identity {
    CString author;
    CString maker;
    CString group;
    CString product;
    CString format;
};

// Pool blocks made by the start-up and freed at unload, so that no static
// destructor runs after the pools are gone.
Identity* gIdentity = nullptr;
CStringMap* gBuildInfo = nullptr;

// A root's content: the data set loaded with its passes, or, without one,
// the three passes of the empty object.
CError* loadOrInit(CObject* root, const CString& dataSetName) {
    // A non-empty name loads the data set. Otherwise init, initAttrs and initChilds run in that
    // order, each only if the one before returned no error, and the first error is returned.
    if (!dataSetName.isEmpty()) return root->loadXMLData(dataSetName, true);
    CError* error = root->init();
    if (!error) error = root->initAttrs();
    if (!error) error = root->initChilds();
    return error;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and finish
// ---------------------------------------------------------------------------

CError* CApplication::init() {
    logLine("Initializing application...", true);
    CObject::initClassInfo(&CClassRegistry::plainClassInfo());

    // A failing table is logged and its error destroyed, then the loop goes on, so one bad table
    // does not stop the later ones from registering.
    for (int i = 0; i < mSetup.creatorTableCount; ++i) {
        if (CError* error = registerCreators(mSetup.creatorTables[i])) {
            CError::log(error);
            CError::destroy(error);
        }
    }
    if (mSetup.resources) CResourceTable::registerAll(mSetup.resources);

    // A null data set name becomes the empty string, which selects the three passes. A failure is
    // logged and dropped, and init still returns null.
    if (CError* error = initSharedObject(CString(mSetup.sharedDataSet ? mSetup.sharedDataSet : ""))) {
        CError::log(error);
        CError::destroy(error);
    }
    return nullptr;
}

CError* CApplication::registerCreators(const CCreatorTableEntry* table) {
    if (CError* error = CClassRegistry::registerCreators(table)) return TRV_FRAME(error);
    return nullptr;
}

CClassInfo* CApplication::newClassInfo() { return CClassRegistry::newClassInfo(); }

CError* CApplication::initSharedObject(const CString& dataSetName) {
    // A second call is rejected before anything is allocated, so the existing shared tree stays as
    // it was.
    if (CObject::getSharedObject())
        return TRV_ERROR("@trvstr_CApplication_initSharedObject Shared object already exists.");
    CObject* shared = new CObject();
    // Registered before the load, so that look-ups during the load find it.
    CObject::setSharedObject(shared);
    // The shared object gets a null tree, while each root made by initRootObject gets its own
    // CObjectTree.
    shared->initRootLinks(nullptr);
    // On failure the shared object is not destroyed; it stays registered with whatever the load
    // built.
    if (CError* error = loadOrInit(shared, dataSetName)) return TRV_FRAME(error);
    return nullptr;
}

CError* CApplication::initRootObject(CObject** out, const CString& dataSetName) {
    if (!CObject::getSharedObject())
        return TRV_ERROR("@trvstr_CApplication_initRootObject No shared object created.");
    CObject* root = new CObject();
    root->initRootLinks(new CObjectTree());
    if (CError* error = loadOrInit(root, dataSetName)) {
        // On failure the partly built root is destroyed and *out is left unwritten.
        CObject::destroy(root);
        return TRV_FRAME(error);
    }
    *out = root;
    return nullptr;
}

void CApplication::finish(CApplication* application) {
    logLine("Finalizing application...", true);
    // sApplication is not reset here.
    delete application;
}

// ---------------------------------------------------------------------------
// Start-up texts and stamps
// ---------------------------------------------------------------------------

void CApplication::setStartTime() { sStartTimeNs = CMonotonicClock::nowRaw(); }

double CApplication::getSecondsSinceStart() {
    // The nanosecond difference is scaled to seconds, so 2,500,000,000 ns gives 2.5. Before
    // setStartTime the stamp is 0.
    return double(CMonotonicClock::nowRaw() - sStartTimeNs) * 1e-9;
}

void CApplication::initBuildInfo(const char* text) {
    // The map is made on the first call only. parseKeyValueList clears it, so each later call
    // replaces the earlier content.
    if (!gBuildInfo) gBuildInfo = ::new (memAlloc(sizeof(CStringMap))) CStringMap();
    parseKeyValueList(*gBuildInfo, text);
}

void CApplication::releaseBuildInfo() {
    if (!gBuildInfo) return;
    // Reverses the placement new: the destructor runs by hand and then the block goes back to the
    // pool. The null check makes a second release do nothing.
    gBuildInfo->~CStringMap();
    memFree(gBuildInfo);
    gBuildInfo = nullptr;
}

const CString& CApplication::getBuildInfo(const char* key) {
    return gBuildInfo ? gBuildInfo->getOr(CString(key)) : CString::emptyString;
}

void CApplication::initIdentity(const char* author, const char* maker, const char* group, const char* product,
                                const char* format) {
    // The block is made once, and any later call overwrites all five texts.
    if (!gIdentity) gIdentity = ::new (memAlloc(sizeof(Identity))) Identity();
    gIdentity->author = author;
    gIdentity->maker = maker;
    gIdentity->group = group;
    gIdentity->product = product;
    gIdentity->format = format;
}

void CApplication::releaseIdentity() {
    if (!gIdentity) return;
    gIdentity->~Identity();
    memFree(gIdentity);
    gIdentity = nullptr;
}

const CString& CApplication::getAuthorName() { return gIdentity ? gIdentity->author : CString::emptyString; }
const CString& CApplication::getMakerName() { return gIdentity ? gIdentity->maker : CString::emptyString; }
const CString& CApplication::getGroupName() { return gIdentity ? gIdentity->group : CString::emptyString; }
const CString& CApplication::getProductName() { return gIdentity ? gIdentity->product : CString::emptyString; }
const CString& CApplication::getPluginFormat() { return gIdentity ? gIdentity->format : CString::emptyString; }

CString CApplication::getApplicationName() {
    // With maker "A", product "B" and format "C" this gives "A B C ". With no identity it gives
    // three blanks.
    return getMakerName() + " " + getProductName() + " " + getPluginFormat() + " ";
}

void parseKeyValueList(CStringMap& map, const char* text) {
    // Cleared first, so even a null text leaves the map empty.
    map.clear();
    if (!text) return;
    CStringArray pieces;
    // For example, "a=1;;b" splits into "a=1" and "b", giving a = "1" and b = "".
    CString::split(CString(text), pieces, U';', true, true);
    for (int i = 0; i < pieces.count(); ++i) {
        CStringArray parts;
        // Empty parts are kept, so "k=" gives k = "" and "a=b=c" gives a = "b".
        CString::split(pieces[i], parts, U'=', false, true);
        if (parts.count() == 0) continue;
        map.set(parts[0], parts.count() >= 2 ? parts[1] : CString());
    }
}
