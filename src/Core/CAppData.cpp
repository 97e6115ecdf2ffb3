#include "Core/CAppData.h"

#include <unistd.h>

#include <atomic>

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CScopedLock.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"

CAppData* CAppData::sGlobal = nullptr;
CAppData* CAppData::sGroup = nullptr;
CAppData* CAppData::sLocal = nullptr;

namespace {

// Numbers the temporary files of this process.
std::atomic<std::uint32_t> gTemporaryCount{0};

// Reports a problem that no caller can be told about.
void logProblem(CError* error) { CSystem::showErrorMessage(error); }

// Whether the content size that an item file's chunk declares could come out
// of the file's compressed data (deflate inflates at most about 1032:1), so
// that nothing is sized from a size the data cannot hold. The file stays at
// its position.
CError* checkDeclaredSize(CFileReader& file) {
    std::uint64_t fileSize = 0;
    TRV_CHECK(file.getSize(&fileSize));
    if (fileSize < 12) return nullptr;  // the chunk reader reports it
    std::uint8_t head[8];
    TRV_CHECK(file.read(head, 8));
    TRV_CHECK(file.skip(-8));
    const std::uint64_t declared = std::uint64_t(head[4]) | std::uint64_t(head[5]) << 8 |
                                   std::uint64_t(head[6]) << 16 | std::uint64_t(head[7]) << 24;
    if (declared > (fileSize - 12) * 1032 + 64)
        return TRV_ERROR("@trvstr_CAppData_read_Unholdable The item declares %1 bytes that its %2 bytes of data "
                         "cannot hold.",
                         CString::fromInt64(std::int64_t(declared)), CString::fromInt64(std::int64_t(fileSize)));
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and the process-wide stores
// ---------------------------------------------------------------------------

CAppData::CAppData(const CString& storeFolder, const CString& productFolder, const CString& resourcePrefix)
    : mStoreFolder(storeFolder), mProductFolder(productFolder), mResourcePrefix(resourcePrefix) {}

CAppData::~CAppData() = default;

void CAppData::installStores(CAppData* global, CAppData* group, CAppData* local) {
    sGlobal = global;
    sGroup = group;
    sLocal = local;
}

CAppDataGlobal::CAppDataGlobal(const char* makerName, const char* groupName)
    : CAppData(CString(makerName) + "/", CString(), CString("AppDataGlobal_")) {
    (void)groupName;
}

CAppDataGroup::CAppDataGroup(const char* makerName, const char* groupName)
    : CAppData(CString(makerName) + "/" + groupName + "/", CString(), CString("AppDataGroup_")) {}

CAppDataLocal::CAppDataLocal(const char* makerName, const char* groupName, const char* productName)
    : CAppData(CString(makerName) + "/" + groupName + "/" + productName + "/", CString(productName) + "/",
               CString("AppDataLocal_")) {}

void CAppData::setFolderBases(const CString& bundleFolder, const CString& preferencesFolder) {
    CScopedLock<CRecursiveMutex> lock(mStoreMutex);
    mHasBaseOverride = true;
    mBundleFolderOverride = bundleFolder;
    mPreferencesFolderOverride = preferencesFolder;
}

bool CAppData::isValidItemName(const CString& name) {
    if (name.isEmpty() || name == "." || name == "..") return false;
    for (int i = 0; i < name.length(); ++i) {
        const char32_t c = name.charAt(i);
        if (c == U'/' || c == U'\\' || c == 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Folders and ids
// ---------------------------------------------------------------------------

bool CAppData::resolveFolders() {
    CScopedLock<CRecursiveMutex> lock(mStoreMutex);
    const CString bundle = mHasBaseOverride ? mBundleFolderOverride : CSystem::bundleFolder();
    const CString preferences = mHasBaseOverride ? mPreferencesFolderOverride : CSystem::getUserPreferencesFolder();
    mFirstFolder = CString();
    mSecondFolder = CString();
    mThirdFolder = CString();

    if (!bundle.isEmpty()) {
        if (!mProductFolder.isEmpty()) {
            mThirdFolder = bundle + mProductFolder;
            if (!CSystem::isFolderExists(mThirdFolder)) mThirdFolder = CString();
        }
        const int slash = mStoreFolder.findChar(U'/');
        if (slash >= 0) {
            mFirstFolder = bundle + mStoreFolder.substring(0, slash) + " Settings";
            if (CSystem::isFolderExists(mFirstFolder))
                mFirstFolder.append(mStoreFolder.substring(slash));
            else
                mFirstFolder = CString();
        }
    }
    if (!mFirstFolder.isEmpty()) {
        // A settings folder beside the bundle takes every write; the user's
        // folder is still read.
        if (!preferences.isEmpty()) mSecondFolder = preferences + mStoreFolder;
        return true;
    }
    if (preferences.isEmpty()) return false;
    mFirstFolder = preferences + mStoreFolder;
    return true;
}

void CAppData::resolveOnce() {
    if (mResolved) return;
    mResolved = true;
    if (!resolveFolders()) {
        mCreationTried = true;
        mWritable = false;
    }
}

std::int64_t CAppData::updateIdLocked(const CString& name) {
    auto* node = mNames.find(name);
    if (node) return node->value;
    const std::int64_t id = ++mLastUpdateId;
    mNames.findOrInsert(name)->value = id;
    return id;
}

std::int64_t CAppData::getUpdateId(std::uint64_t key) {
    CScopedLock<CRecursiveMutex> lock(mStoreMutex);
    return updateIdLocked(*reinterpret_cast<const CString*>(static_cast<std::uintptr_t>(key)));
}

CString CAppData::getFirstFolder() {
    CScopedLock<CRecursiveMutex> lock(mStoreMutex);
    return mFirstFolder;
}

CString CAppData::getSecondFolder() {
    CScopedLock<CRecursiveMutex> lock(mStoreMutex);
    return mSecondFolder;
}

CString CAppData::getThirdFolder() {
    CScopedLock<CRecursiveMutex> lock(mStoreMutex);
    return mThirdFolder;
}

bool CAppData::isWritable() {
    CScopedLock<CRecursiveMutex> lock(mStoreMutex);
    return mWritable;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

void CAppData::copyCachedOrEmpty(std::int64_t id, CByteBuffer& out, bool reload) {
    CacheEntry* entry = reload ? mCache.findValue(id) : nullptr;
    if (entry)
        out = entry->bytes;
    else
        out.clear();
}

void CAppData::read(const CString& name, CByteBuffer& out, std::uint32_t chunkId, bool reload) {
    if (!isValidItemName(name)) {
        out.clear();
        logProblem(TRV_ERROR("@trvstr_CAppData_read_InvalidName Invalid application data item name \"%1\".", name));
        return;
    }
    CScopedLock<CRecursiveMutex> lock(mStoreMutex);
    resolveOnce();
    const std::int64_t id = updateIdLocked(name);
    if (!reload) {
        if (CacheEntry* entry = mCache.findValue(id)) {
            if (entry->chunkId == chunkId)
                out = entry->bytes;
            else
                out.clear();
            return;
        }
    }

    // The first source that opens is the only one decoded: a file that is
    // there but damaged hides the later folders and the default.
    CFileReader file;
    CResourceReader resource;
    CInputStream* source = nullptr;
    CString sourceName;
    bool fromFirstFolder = false;
    const CString* folders[3] = {&mFirstFolder, &mSecondFolder, &mThirdFolder};
    for (int i = 0; i < 3 && !source; ++i) {
        if (folders[i]->isEmpty()) continue;
        CString path = *folders[i] + name;
        // Only a regular file is an item: a named pipe would hold the open
        // (and this store's mutex) for good, a folder or a device holds no
        // chunk. Anything else there counts as absent.
        bool notRegular = false;
        if (CError* error = file.openRegular(path, &notRegular)) {
            CError::destroy(error);
            if (notRegular)
                logProblem(TRV_ERROR("@trvstr_CAppData_read_NotRegular Application data item \"%1\": \"%2\" is not a "
                                     "regular file; passed over.",
                                     name, path));
            continue;
        }
        source = &file;
        sourceName = path;
        fromFirstFolder = i == 0;
    }
    if (!source) {
        CString resourceName = mResourcePrefix + name;
        if (CError* error = resource.open(resourceName)) {
            CError::destroy(error);
        } else {
            source = &resource;
            sourceName = resourceName;
        }
    }
    if (!source) {
        copyCachedOrEmpty(id, out, reload);
        return;
    }

    CByteBuffer decoded;
    CError* error = source == &file ? checkDeclaredSize(file) : nullptr;
    if (!error) error = source->readCompressedData(decoded, chunkId);
    if (error) {
        if (fromFirstFolder) mDamaged.findOrInsert(id)->value = 0;
        logProblem(CError::chain(error, __FILE__, __LINE__, CString::emptyString,
                                 "@trvstr_CAppData_read_Damaged Application data item \"%1\" could not be read from "
                                 "\"%2\".",
                                 name, sourceName));
        copyCachedOrEmpty(id, out, reload);
        return;
    }
    if (fromFirstFolder) mDamaged.erase(id);
    CacheEntry& entry = mCache.findOrInsert(id)->value;
    entry.chunkId = chunkId;
    entry.bytes = decoded;
    out.swap(decoded);
}

CString CAppData::readString(const CString& name, const CString& defaultText) {
    CByteBuffer bytes;
    read(name, bytes, kChunkString, false);
    if (bytes.isEmpty()) return defaultText;
    CMemoryReader reader(bytes);
    CString text;
    if (CError* error = reader.readString(text)) {
        CError::destroy(error);
        return CString();
    }
    return text;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// Writes the chunk to a temporary file in the first folder, makes it durable
// and renames it over the item, so that a failure at any point leaves the
// previous item as it was. A previous file that could not be decoded is kept
// as "<name>.damaged".
bool CAppData::writeFileLocked(const CString& name, const CByteBuffer& bytes, std::uint32_t chunkId,
                               std::int64_t id) {
    const CString path = mFirstFolder + name;
    CString temporary = mFirstFolder + ".appdata-" + CString::fromInt64(getpid()) + "-" +
                        CString::fromInt64(gTemporaryCount.fetch_add(1) + 1) + ".tmp";
    CError* error = nullptr;
    {
        CFileWriter writer;
        error = writer.open(temporary, false);
        if (!error) error = writer.writeCompressedData(bytes, chunkId);
        error = writer.flushAndClose(error);
    }
    if (!error && mDamaged.contains(id) && CSystem::isFileExists(path)) {
        const CString keep = path + ".damaged";
        CSystem::removeFile(keep);
        if (!CSystem::renameFile(path, keep))
            error = TRV_ERROR("@trvstr_CAppData_write_KeepDamaged Could not keep the damaged item \"%1\" as \"%2\".",
                              path, keep);
    }
    if (!error && !CSystem::renameFile(temporary, path))
        error = TRV_ERROR("@trvstr_CAppData_write_Rename Could not replace the application data item \"%1\".", path);
    if (error) {
        CSystem::removeFile(temporary);
        CError::destroy(error);
        return false;
    }
    mDamaged.erase(id);
    return true;
}

bool CAppData::isItemDamaged(const CString& name) {
    if (!isValidItemName(name)) return false;
    CScopedLock<CRecursiveMutex> lock(mStoreMutex);
    return mDamaged.contains(updateIdLocked(name));
}

void CAppData::markItemDamaged(const CString& name) {
    if (!isValidItemName(name)) return;
    CScopedLock<CRecursiveMutex> lock(mStoreMutex);
    resolveOnce();
    if (mFirstFolder.isEmpty() || !CSystem::isFileExists(mFirstFolder + name)) return;
    mDamaged.findOrInsert(updateIdLocked(name))->value = 0;
}

bool CAppData::write(const CString& name, const CByteBuffer& bytes, void* sender, std::uint32_t chunkId) {
    if (!isValidItemName(name)) {
        logProblem(TRV_ERROR("@trvstr_CAppData_write_InvalidName Invalid application data item name \"%1\".", name));
        return false;
    }
    std::int64_t id;
    bool written;
    {
        CScopedLock<CRecursiveMutex> lock(mStoreMutex);
        if (!mResolved) {
            mResolved = true;
            mCreationTried = true;
            mWritable = resolveFolders() && CSystem::createFolders(mFirstFolder);
        } else if (!mCreationTried) {
            mCreationTried = true;
            mWritable = CSystem::createFolders(mFirstFolder);
        }
        if (!mWritable) return false;
        id = updateIdLocked(name);
        written = writeFileLocked(name, bytes, chunkId, id);
        // Only what reached the disk is served: readers never see an item
        // that a failed write left in memory alone.
        if (written) {
            CacheEntry& entry = mCache.findOrInsert(id)->value;
            entry.chunkId = chunkId;
            entry.bytes = bytes;
        }
    }
    if (!written) return false;
    CUpdateInfo info{sender, id};
    notify(&info);
    return true;
}

void CAppData::writeString(const CString& name, const CString& text, void* sender) {
    CWriteSeqBuffer buffer;
    if (CError* error = buffer.writeString(text)) {
        CError::destroy(error);
        return;
    }
    CByteBuffer bytes;
    buffer.getData(bytes);
    write(name, bytes, sender, kChunkString);
}
