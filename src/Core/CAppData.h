#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CString.h"
#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifier.h"

class CFileReader;
class CInputStream;

// An application data store: named items that outlive the host's project,
// kept per user as files of one compressed chunk each (named like the item,
// no extension), with the embedded resource <prefix><name> as the default of
// an item that has no file. Three process-wide stores exist (product, maker
// family, all of the maker's software); the start-up makes them and
// installs them here.
//
//   CAppData* store = CAppData::localStore();
//   CString level = store->readString("oversampling-level", "1");
//   store->writeString("oversampling-level", "2", this);   // listeners hear it
//
// Folders, in look-up order (writes go to the first only): a settings folder
// beside the bundle ("<maker> Settings/...") when it exists, the user's
// preferences folder + the store folder, and for the product store a folder
// named after the product beside the bundle.
//
// Every store keeps what it read or wrote in a cache and is a notifier: after
// a successful write every listener attached to the item (CAppDataListener)
// is told on the writing thread, with no store lock held.
//
// Safety: item names become file names, so a name that is empty, "." or "..",
// or holds '/', '\' or NUL, is refused (reads give nothing, writes are
// dropped). Items are replaced atomically (temporary file in the same
// folder, flushed, renamed over the item; an item that is a symbolic link
// stays one, the file it leads to is replaced). A file that cannot be
// decoded is reported in the log and kept aside when a later write replaces
// it: as "<name>.damaged", or "<name>.damaged.2", ".3", ... when earlier
// copies are there, so that no damaged copy replaces another.
//
// Several processes: every write and every change (update) of an item takes
// the record lock of the item's own file in the first folder (nothing is
// added to the folder), and an item that has no file yet is created only
// where no other writer created it meanwhile. update reads the item afresh
// under that lock and applies one change to what is on disk, so two
// processes that change a list both keep their entries. Another process's
// write reaches no listener by itself: refreshItem looks at the file and,
// when it changed since this store last read or wrote it, reads it again
// and tells the item's listeners.
// A four-letter chunk identifier as a u32, the first letter in the lowest
// byte ("dstr" -> 0x72747364).
constexpr std::uint32_t appDataChunkId(const char (&id)[5]) {
    return std::uint32_t(std::uint8_t(id[0])) | std::uint32_t(std::uint8_t(id[1])) << 8 |
           std::uint32_t(std::uint8_t(id[2])) << 16 | std::uint32_t(std::uint8_t(id[3])) << 24;
}

class CAppData : public CUpdateNotifier {
public:
    // Why a write did not reach the disk.
    enum class WriteFailure {
        kNone,
        kNoFolder,      // the store's folder cannot be made (a file stands in its path)
        kReadOnly,      // the folder cannot be written
        kDiskFull,      // no room left
        kItemIsFolder,  // a folder stands where the item's file belongs
        kNotAFile,      // something else than a file stands there
        kLocked,        // another writer kept the item's lock
        kBadLink,       // the item is a link whose links go round in a loop
        kNoHome,        // the folder that should hold the preferences folder is missing
        kOther,
    };
    // A short description for the user ("the disk is full").
    static const char* describe(WriteFailure failure);
    // The same naming the folder this store could not use, for the
    // failures of a folder: the home folder that is missing, the settings
    // folder that cannot be made or is read-only.
    CString describeFor(WriteFailure failure);

    // Chunk identifiers (first letter in the lowest byte).
    static constexpr std::uint32_t kChunkData = appDataChunkId("adat");    // raw data
    static constexpr std::uint32_t kChunkList = appDataChunkId("alst");    // lists
    static constexpr std::uint32_t kChunkPreset = appDataChunkId("aprs");  // one preset
    static constexpr std::uint32_t kChunkString = appDataChunkId("dstr");  // one text

    // storeFolder: below the preferences folder, '/'-separated, ending in
    // '/'; productFolder: "<product>/" for the product store, else empty;
    // resourcePrefix: put before an item name to name its embedded default.
    CAppData(const CString& storeFolder, const CString& productFolder, const CString& resourcePrefix);
    ~CAppData() override;

    // The update id of the item whose name (a CString) lives at the address
    // key; ids are handed out 1, 2, 3, ... in order of first use and kept for
    // the life of the store.
    std::int64_t getUpdateId(std::uint64_t key) override;

    // out = the item's bytes when they were stored with chunkId, else empty.
    // Served from the cache unless reload; otherwise the first source that
    // opens is decoded (first, second, third folder, embedded default). A
    // source that cannot be decoded gives the cached copy (reload) or
    // nothing, and is reported in the log.
    void read(const CString& name, CByteBuffer& out, std::uint32_t chunkId, bool reload);
    // Writes the bytes to the first folder as one chunk and, once they are
    // there, caches them; after a successful write every listener of the
    // item hears about it
    // (CUpdateInfo: sender, the item's id). A store that cannot create its
    // folder drops the write (and tries again at the next). True when the
    // item reached the disk.
    // When it did not, *failure (if given) tells why.
    bool write(const CString& name, const CByteBuffer& bytes, void* sender, std::uint32_t chunkId,
               WriteFailure* failure = nullptr);
    // Changes the item as it stands on disk: under the lock of its file the
    // item is read afresh (as read with reload does) and change gets its
    // bytes, with damaged set when the first folder's file did not decode
    // (the bytes are then the cached copy or empty, and the file is kept
    // aside by the write). change edits the bytes in place and returns true
    // to have them written (then cached and told to listeners as by write),
    // false to leave the item alone. change runs with the store mutex held:
    // it may use this store, and must not wait for another thread that
    // does. True when changed bytes reached the disk.
    using Change = std::function<bool(CByteBuffer& bytes, bool damaged)>;
    // *failure (if given) tells why changed bytes did not reach the disk.
    bool update(const CString& name, void* sender, std::uint32_t chunkId, const Change& change,
                WriteFailure* failure = nullptr);
    // Another process's write: when the item's file in the first folder is
    // not the one this store last read or wrote (and the store has read or
    // written the item), the item is read again and every listener of the
    // item hears about it (sender null). True when it changed.
    bool refreshItem(const CString& name);
    // Whether the item's file in the first folder failed to decode when it
    // was last read (it is kept aside by the next write).
    bool isItemDamaged(const CString& name);
    // A reader found the content of the item's file unusable although its
    // chunk decoded: the next write keeps that file aside as
    // "<name>.damaged" too. Nothing when the first folder has no such file.
    void markItemDamaged(const CString& name);
    // A text item ("dstr": one stream string): defaultText when the item has
    // no data, the empty text when its data is not a readable string.
    CString readString(const CString& name, const CString& defaultText);
    void writeString(const CString& name, const CString& text, void* sender);

    // Works out the three folders (see above); true when a first folder was
    // found. Run by the first read or write, under the store mutex.
    bool resolveFolders();

    // Takes these in place of the system's bundle folder (the folder that
    // holds the bundle, ending in '/') and preferences folder when the
    // folders are worked out. For tests and tools; call before the first
    // read or write.
    void setFolderBases(const CString& bundleFolder, const CString& preferencesFolder);

    // A name that may become a file name (see above).
    static bool isValidItemName(const CString& name);

    const CString& getStoreFolderName() const { return mStoreFolder; }
    const CString& getResourcePrefix() const { return mResourcePrefix; }
    CString getFirstFolder();
    CString getSecondFolder();
    CString getThirdFolder();
    bool isWritable();

    // The three process-wide stores (null before start-up and after unload).
    static CAppData* globalStore() { return sGlobal; }
    static CAppData* groupStore() { return sGroup; }
    static CAppData* localStore() { return sLocal; }
    static void installStores(CAppData* global, CAppData* group, CAppData* local);

private:
    struct CacheEntry {
        std::uint32_t chunkId = 0;
        CByteBuffer bytes;
    };
    // What identifies the version of an item file: another writer replaces
    // the file, which gives another file (and time).
    struct FileStamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct SeenItem {
        FileStamp stamp;
        std::uint32_t chunkId = 0;  // as last asked for
    };
    class ItemLock;

    std::int64_t updateIdLocked(const CString& name);
    void resolveOnce();
    // Whether writes can go to the first folder: made with its missing
    // parents, never the user's home folder; tried again at each write until
    // it is there, and made again when it went away. *failure: why not.
    bool prepareWriteLocked(WriteFailure* failure);
    // update; without readFirst change gets empty bytes (a write of the
    // whole item).
    bool update(const CString& name, void* sender, std::uint32_t chunkId, const Change& change, bool readFirst,
                WriteFailure* failure);
    // Writes bytes over the item under lock (held or not, see ItemLock);
    // false when it could not (*failure why, logged), *raced when another
    // writer created the item after lock was taken.
    bool writeFileLocked(ItemLock& lock, const CString& name, const CByteBuffer& bytes, std::uint32_t chunkId,
                         std::int64_t id, bool* raced, WriteFailure* failure);
    // Decodes a source found by read (file: a file of the folders, first:
    // of the first folder) into out, the cache and the damage record.
    void decodeLocked(CInputStream& source, CFileReader* file, bool first, const CString& name,
                      const CString& sourceName, std::int64_t id, std::uint32_t chunkId, bool reload,
                      CByteBuffer& out);
    void copyCachedOrEmpty(std::int64_t id, CByteBuffer& out, bool reload);
    void setSeenLocked(std::int64_t id, const FileStamp& stamp, std::uint32_t chunkId) {
        mSeen.findOrInsert(id)->value = SeenItem{stamp, chunkId};
    }

    CString mStoreFolder;
    CString mProductFolder;
    CString mResourcePrefix;
    CString mFirstFolder;
    CString mSecondFolder;
    CString mThirdFolder;
    bool mResolved = false;
    bool mCreationTried = false;
    bool mWritable = false;
    WriteFailure mLoggedRefusal = WriteFailure::kNone;
    CString mMissingHome;  // the home folder of the last kNoHome refusal
    bool mHasBaseOverride = false;
    CString mBundleFolderOverride;
    CString mPreferencesFolderOverride;
    CRecursiveMutex mStoreMutex;
    std::int64_t mLastUpdateId = 0;
    CMap<CString, std::int64_t> mNames;
    CMap<std::int64_t, CacheEntry> mCache;
    CMap<std::int64_t, std::uint32_t> mDamaged;  // ids whose first-folder file failed to decode
    CMap<std::int64_t, SeenItem> mSeen;          // the first-folder file as last read or written here

    static CAppData* sGlobal;
    static CAppData* sGroup;
    static CAppData* sLocal;
};

// All of the maker's software: "<maker>/", prefix "AppDataGlobal_".
class CAppDataGlobal : public CAppData {
public:
    CAppDataGlobal(const char* makerName, const char* groupName);
};

// The maker's family of plug-ins: "<maker>/<group>/", prefix "AppDataGroup_".
class CAppDataGroup : public CAppData {
public:
    CAppDataGroup(const char* makerName, const char* groupName);
};

// This product: "<maker>/<group>/<product>/", product folder "<product>/",
// prefix "AppDataLocal_".
class CAppDataLocal : public CAppData {
public:
    CAppDataLocal(const char* makerName, const char* groupName, const char* productName);
};

// A listener of one item of a store, owned by a T. Attach it with the item
// name; the store turns the name into the item's id.
template <typename T>
class CAppDataListener : public COwnedUpdateListener<T> {
public:
    using COwnedUpdateListener<T>::COwnedUpdateListener;

    void attachItem(CAppData* store, const CString& name) {
        this->attach(store, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&name)));
    }
};
