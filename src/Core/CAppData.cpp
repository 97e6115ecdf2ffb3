#include "Core/CAppData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CScopedLock.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/PlatformFolders.h"

CAppData* CAppData::sGlobal = nullptr;
CAppData* CAppData::sGroup = nullptr;
CAppData* CAppData::sLocal = nullptr;

namespace {

// Reports a problem that no caller can be told about.
void logProblem(CError* error) { CSystem::showErrorMessage(error); }

// How long a writer waits for another process that changes the same item,
// and the pause between tries.
constexpr std::int32_t kLockWaitMs = 10000;
constexpr std::int32_t kLockPauseMs = 2;
// Tries when the item's file keeps being replaced, or created by another
// writer, while this one waits.
constexpr int kLockAttempts = 64;
// Kept copies of damaged items per item.
constexpr int kMaxDamagedCopies = 9999;

struct Utf8Path {
    explicit Utf8Path(const CString& path) { path.toUtf8(bytes); }
    const char* text() const { return reinterpret_cast<const char*>(bytes.data()); }
    CByteBuffer bytes;
};

// The path as the system reaches it (platformResolvedPath), ending in '/';
// the text itself when it cannot be resolved.
CString resolvedFolder(const CString& path) {
    char resolved[PATH_MAX];
    CString folder = path;
    if (platformResolvedPath(Utf8Path(path).text(), resolved, sizeof resolved)) folder.setUtf8(resolved);
    if (folder.isEmpty() || folder.charAt(folder.length() - 1) != '/') folder.appendChar('/');
    return folder;
}

// Whether folder lies in home, both resolved (ending in '/'); the root as
// home holds nothing.
bool isInside(const CString& folder, const CString& home) {
    return home.length() > 1 && folder.length() > home.length() && folder.substring(0, home.length()) == home;
}

// Renames from to to unless to exists; 0, or the error number (EEXIST
// when to exists).
int renameNoReplace(const CString& from, const CString& to) {
    const Utf8Path source(from), target(to);
    if (::renameat2(AT_FDCWD, source.text(), AT_FDCWD, target.text(), RENAME_NOREPLACE) == 0) return 0;
    int code = errno;
    if (code != EINVAL && code != ENOSYS && code != ENOTSUP) return code;
    // A file system without it: a second name fails where the name is taken.
    if (::link(source.text(), target.text()) == 0) {
        ::unlink(source.text());
        return 0;
    }
    code = errno;
    if (code == EEXIST) return code;
    struct stat info {};
    if (::lstat(target.text(), &info) == 0) return EEXIST;
    return ::rename(source.text(), target.text()) == 0 ? 0 : errno;
}

// Moves a damaged item file aside under the first free name of
// "<path>.damaged", "<path>.damaged.2", "<path>.damaged.3", ... (*kept).
CError* keepDamagedCopy(const CString& path, CString* kept) {
    for (int n = 1; n <= kMaxDamagedCopies; ++n) {
        CString keep = path + ".damaged";
        if (n > 1) keep = keep + "." + CString::fromInt(n);
        const int code = renameNoReplace(path, keep);
        if (code == 0) {
            *kept = keep;
            return nullptr;
        }
        if (code != EEXIST)
            return TRV_ERROR("@trvstr_CAppData_write_KeepDamaged Could not keep the damaged item \"%1\" as \"%2\".",
                             path, keep);
    }
    return TRV_ERROR("@trvstr_CAppData_write_KeepDamagedFull Could not keep the damaged item \"%1\": %2 copies are "
                     "kept already.",
                     path, CString::fromInt(kMaxDamagedCopies));
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The cause of a failed write from the system's error number.
CAppData::WriteFailure failureOf(int code) {
    switch (code) {
        case EROFS:
        case EACCES:
        case EPERM:
            return CAppData::WriteFailure::kReadOnly;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return CAppData::WriteFailure::kDiskFull;
        case EISDIR:
            return CAppData::WriteFailure::kItemIsFolder;
        case ENOTDIR:
            return CAppData::WriteFailure::kNoFolder;
        default:
            return CAppData::WriteFailure::kOther;
    }
}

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

// The lock of an item's file in the first folder, held from before the item
// is read until it has been replaced. The file itself carries the lock, so
// that nothing is added to the folder; a file that another writer replaced
// while this one waited is opened again. Without a file (kAbsent) nothing is
// locked and the item is created only where no other writer created it
// meanwhile; a file that cannot be opened for writing (kUnlocked) is
// replaced without the lock.
class CAppData::ItemLock {
public:
    enum Mode { kHeld, kAbsent, kUnlocked };

    // *cause: why it failed (links that lead nowhere, or another writer
    // that kept the lock).
    CError* take(const CString& itemPath, WriteFailure* cause) {
        // A link stays a link: the file it leads to carries the item.
        *cause = WriteFailure::kBadLink;
        TRV_CHECK(CFileWriter::resolveLinks(itemPath, path));
        *cause = WriteFailure::kLocked;
        const Utf8Path name(path);
        for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
            bool notRegular = false;
            if (CError* error = file.openRegular(path, &notRegular, true)) {
                CError::destroy(error);
                struct stat info {};
                mode = ::stat(name.text(), &info) == 0 ? kUnlocked : kAbsent;
                return nullptr;
            }
            bool locked = false;
            TRV_CHECK(file.lock(&locked, kLockWaitMs, kLockPauseMs));
            struct stat held {}, current {};
            if (locked && ::fstat(file.getDescriptor(), &held) == 0 && ::stat(name.text(), &current) == 0 &&
                sameFile(held, current)) {
                mode = kHeld;
                return nullptr;
            }
            TRV_CHECK(file.close());
        }
        return TRV_ERROR("@trvstr_CAppData_lock_Replaced The item file \"%1\" kept being replaced while waiting for "
                         "its lock.",
                         path);
    }

    CString path;  // the item's file, links followed
    CFileReader file;
    Mode mode = kAbsent;
};

namespace {

template <typename Stamp>
Stamp stampOf(const struct stat& info) {
    Stamp stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

template <typename Stamp>
Stamp stampOfPath(const CString& path) {
    struct stat info {};
    if (::stat(Utf8Path(path).text(), &info) != 0) return Stamp();
    return stampOf<Stamp>(info);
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
            // Whatever stands there (nothing, or no regular file) is what
            // a later refresh compares with.
            if (i == 0) setSeenLocked(id, stampOfPath<FileStamp>(path), chunkId);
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
    decodeLocked(*source, source == &file ? &file : nullptr, fromFirstFolder, name, sourceName, id, chunkId, reload,
                 out);
}

void CAppData::decodeLocked(CInputStream& source, CFileReader* file, bool first, const CString& name,
                            const CString& sourceName, std::int64_t id, std::uint32_t chunkId, bool reload,
                            CByteBuffer& out) {
    if (first) {
        struct stat info {};
        setSeenLocked(id, ::fstat(file->getDescriptor(), &info) == 0 ? stampOf<FileStamp>(info) : FileStamp(),
                      chunkId);
    }
    CByteBuffer decoded;
    CError* error = file ? checkDeclaredSize(*file) : nullptr;
    if (!error) error = source.readCompressedData(decoded, chunkId);
    if (error) {
        if (first) mDamaged.findOrInsert(id)->value = 0;
        logProblem(CError::chain(error, __FILE__, __LINE__, CString::emptyString,
                                 "@trvstr_CAppData_read_Damaged Application data item \"%1\" could not be read from "
                                 "\"%2\".",
                                 name, sourceName));
        copyCachedOrEmpty(id, out, reload);
        return;
    }
    if (first) mDamaged.erase(id);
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

// Writes the chunk to a temporary file beside the item's file, makes it
// durable and renames it over the item, so that a failure at any point
// leaves the previous item as it was. A previous file that could not be
// decoded is kept aside first (see keepDamagedCopy). An item that had no
// file is created only when no other writer created it meanwhile (*raced).
bool CAppData::writeFileLocked(ItemLock& lock, const CString& name, const CByteBuffer& bytes, std::uint32_t chunkId,
                               std::int64_t id, bool* raced, WriteFailure* failure) {
    *raced = false;
    const CString& path = lock.path;
    const int slash = path.findLast("/");
    const CString folder = slash >= 0 ? path.substring(0, slash + 1) : CString();
    const Utf8Path target(path);
    WriteFailure cause = WriteFailure::kOther;
    CError* error = nullptr;
    struct stat standing {};
    // Nothing but a file can be replaced (a rename over a folder fails
    // too, here it is said why).
    if (lock.mode == ItemLock::kUnlocked && ::stat(target.text(), &standing) == 0 && !S_ISREG(standing.st_mode)) {
        cause = S_ISDIR(standing.st_mode) ? WriteFailure::kItemIsFolder : WriteFailure::kNotAFile;
        error = TRV_ERROR("@trvstr_CAppData_write_NotAFile \"%1\" is not a file.", path);
    }
    CFileWriter::removeLeftTemporaries(folder, "appdata");
    CFileWriter writer;
    if (!error) {
        error = writer.openTemporary(folder, "appdata", path);
        if (!error) error = writer.writeCompressedData(bytes, chunkId);
        error = writer.flushAndClose(error);
        if (error) cause = failureOf(writer.getErrorCode());
    }
    const FileStamp written = error ? FileStamp() : stampOfPath<FileStamp>(writer.getTemporaryPath());
    if (!error && mDamaged.contains(id) && CSystem::isFileExists(path)) {
        CString kept;
        error = keepDamagedCopy(path, &kept);
        if (!error)
            logProblem(TRV_ERROR("@trvstr_CAppData_write_KeptDamaged The damaged application data item \"%1\" was "
                                 "kept as \"%2\".",
                                 name, kept));
        else
            cause = WriteFailure::kOther;
    }
    if (!error) {
        const Utf8Path temporary(writer.getTemporaryPath());
        int code = 0;
        if (lock.mode == ItemLock::kAbsent)
            code = renameNoReplace(writer.getTemporaryPath(), path);
        else if (::rename(temporary.text(), target.text()) != 0)
            code = errno;
        *raced = code == EEXIST && lock.mode == ItemLock::kAbsent;
        if (code != 0) {
            cause = failureOf(code);
            error = TRV_ERROR("@trvstr_CAppData_write_Rename Could not replace the application data item \"%1\" "
                              "(error %2).",
                              path, CString::fromInt(code));
        }
    }
    writer.endTemporary(!error);
    if (error) {
        if (*raced) {
            // Another writer made the item meanwhile: tried again on it.
            CError::destroy(error);
        } else {
            if (failure) *failure = cause;
            logProblem(CError::chain(error, __FILE__, __LINE__, CString::emptyString,
                                     "@trvstr_CAppData_write_Failed Application data item \"%1\" was not written: "
                                     "%2.",
                                     name, describe(cause)));
        }
        return false;
    }
    mDamaged.erase(id);
    setSeenLocked(id, written, chunkId);
    return true;
}

const char* CAppData::describe(WriteFailure failure) {
    switch (failure) {
        case WriteFailure::kNone:
            return "no failure";
        case WriteFailure::kNoFolder:
            return "the settings folder cannot be made";
        case WriteFailure::kReadOnly:
            return "the settings folder is read-only";
        case WriteFailure::kDiskFull:
            return "the disk is full";
        case WriteFailure::kItemIsFolder:
            return "the item is a folder";
        case WriteFailure::kNotAFile:
            return "the item is not a file";
        case WriteFailure::kLocked:
            return "another program holds the item";
        case WriteFailure::kBadLink:
            return "the item is a link that leads round in a loop";
        case WriteFailure::kNoHome:
            return "the home folder does not exist";
        case WriteFailure::kOther:
            break;
    }
    return "the file could not be written";
}

CString CAppData::describeFor(WriteFailure failure) {
    CScopedLock<CRecursiveMutex> lock(mStoreMutex);
    const CString& folder = failure == WriteFailure::kNoHome ? mMissingHome : mFirstFolder;
    if (folder.isEmpty()) return CString(describe(failure));
    switch (failure) {
        case WriteFailure::kNoHome:
            return CString("the home folder \"") + folder + "\" does not exist";
        case WriteFailure::kNoFolder:
            return CString("the settings folder \"") + folder + "\" cannot be made";
        case WriteFailure::kReadOnly:
            return CString("the settings folder \"") + folder + "\" is read-only";
        default:
            return CString(describe(failure));
    }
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

bool CAppData::prepareWriteLocked(WriteFailure* failure) {
    struct stat standing {};
    if (mWritable) {
        if (::stat(Utf8Path(mFirstFolder).text(), &standing) == 0 && S_ISDIR(standing.st_mode)) return true;
        // The folder went away since (removed while the host runs): it is
        // made again, by the same rules as at first.
        mWritable = false;
    }
    // Not writable yet: tried again at every write, so that a folder the
    // user mended takes the next one. Without a first folder nothing is.
    resolveOnce();
    if (mFirstFolder.isEmpty()) {
        *failure = WriteFailure::kNoFolder;
        return false;
    }
    // The folder is made with its missing parents, but never the user's
    // home: a first folder in a home folder that is not there (a wrong
    // HOME) is refused, or settings would land in a home made up here.
    // Both are compared as the system reaches them, whatever their
    // spelling ("//x//home/.config" lies in "/x/home").
    const CString home = CSystem::getUserHomeFolder();
    *failure = WriteFailure::kNoFolder;
    if (!home.isEmpty() && isInside(resolvedFolder(mFirstFolder), resolvedFolder(home)) &&
        ::stat(Utf8Path(home).text(), &standing) != 0 && errno == ENOENT) {
        *failure = WriteFailure::kNoHome;
        mMissingHome = home;
    } else {
        mWritable = CSystem::createFolders(mFirstFolder);
    }
    mCreationTried = true;
    if (mWritable) mLoggedRefusal = WriteFailure::kNone;
    // Each cause is logged once while it lasts.
    if (!mWritable && mLoggedRefusal != *failure) {
        mLoggedRefusal = *failure;
        if (*failure == WriteFailure::kNoHome)
            logProblem(TRV_ERROR("@trvstr_CAppData_write_NoHome Settings cannot be stored in \"%1\": the home "
                                 "folder \"%2\" does not exist, and is not made here.",
                                 mFirstFolder, home));
        else
            logProblem(TRV_ERROR("@trvstr_CAppData_write_NoFolder The application data folder \"%1\" cannot be "
                                 "made; nothing is stored there.",
                                 mFirstFolder));
    }
    return mWritable;
}

bool CAppData::write(const CString& name, const CByteBuffer& bytes, void* sender, std::uint32_t chunkId,
                     WriteFailure* failure) {
    // The whole item is replaced: only that no other writer is half-way
    // through its change matters (and that a file there that does not
    // decode is kept).
    return update(name, sender, chunkId, [&bytes](CByteBuffer& current, bool) {
        current = bytes;
        return true;
    }, false, failure);
}

bool CAppData::update(const CString& name, void* sender, std::uint32_t chunkId, const Change& change,
                      WriteFailure* failure) {
    return update(name, sender, chunkId, change, true, failure);
}

bool CAppData::update(const CString& name, void* sender, std::uint32_t chunkId, const Change& change, bool readFirst,
                      WriteFailure* failure) {
    if (failure) *failure = WriteFailure::kNone;
    if (!isValidItemName(name)) {
        logProblem(TRV_ERROR("@trvstr_CAppData_write_InvalidName Invalid application data item name \"%1\".", name));
        if (failure) *failure = WriteFailure::kOther;
        return false;
    }
    std::int64_t id;
    bool written = false;
    {
        CScopedLock<CRecursiveMutex> lock(mStoreMutex);
        WriteFailure unprepared = WriteFailure::kNoFolder;
        if (!prepareWriteLocked(&unprepared)) {
            if (failure) *failure = unprepared;
            return false;
        }
        id = updateIdLocked(name);
        bool raced = true;
        for (int attempt = 0; attempt < kLockAttempts && raced; ++attempt) {
            ItemLock item;
            WriteFailure cause = WriteFailure::kOther;
            if (CError* error = item.take(mFirstFolder + name, &cause)) {
                logProblem(CError::chain(error, __FILE__, __LINE__, CString::emptyString,
                                         "@trvstr_CAppData_write_Lock Application data item \"%1\" could not be "
                                         "locked; it was not written: %2.",
                                         name, describe(cause)));
                if (failure) *failure = cause;
                return false;
            }
            // Read through the locked file itself: closing another
            // descriptor of it would end this process's lock. A whole
            // write reads too, only to learn whether the file decodes, so
            // that a damaged one is kept whoever wrote it.
            // A file that a reader marked unusable stays marked.
            CByteBuffer bytes;
            const bool marked = mDamaged.contains(id);
            if (item.mode == ItemLock::kHeld)
                decodeLocked(item.file, &item.file, true, name, item.path, id, chunkId, true, bytes);
            else if (readFirst || item.mode == ItemLock::kUnlocked)
                read(name, bytes, chunkId, true);
            if (marked) mDamaged.findOrInsert(id)->value = 0;
            if (!readFirst) bytes.clear();
            if (!change(bytes, mDamaged.contains(id))) return false;
            written = writeFileLocked(item, name, bytes, chunkId, id, &raced, failure);
            // Only what reached the disk is served: readers never see an
            // item that a failed write left in memory alone.
            if (written) {
                CacheEntry& entry = mCache.findOrInsert(id)->value;
                entry.chunkId = chunkId;
                entry.bytes.swap(bytes);
            }
        }
    }
    if (!written) return false;
    CUpdateInfo info{sender, id};
    notify(&info);
    return true;
}

bool CAppData::refreshItem(const CString& name) {
    if (!isValidItemName(name)) return false;
    std::int64_t id;
    {
        CScopedLock<CRecursiveMutex> lock(mStoreMutex);
        resolveOnce();
        if (mFirstFolder.isEmpty()) return false;
        id = updateIdLocked(name);
        const SeenItem* seen = mSeen.findValue(id);
        if (!seen) return false;
        if (stampOfPath<FileStamp>(mFirstFolder + name) == seen->stamp) return false;
        CByteBuffer bytes;
        read(name, bytes, seen->chunkId, true);
    }
    CUpdateInfo info{nullptr, id};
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
