/*
 * Runs file-chooser requests from start to result. open() stores a record under a fresh id, reads
 * the remembered folder and posts postedOpen to a run loop. handleEvent then starts zenity or
 * kdialog and watches its output pipe, and readOutput collects the output until the pipe ends,
 * closes it and hands the child to a reaper. finishChooser reads the exit status, and sendResult
 * builds the result arguments, saves the folder and dispatches the requester's event. All records
 * live in mRecords under mMutex, and each step looks its record up again by id because
 * closeRequest may have removed it in between.
 */
#include "UI/CFileDialog.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "Core/CAppData.h"
#include "Core/CLog.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/CObjectTree.h"
#include "Core/CScopedLock.h"
#include "Core/CSpinLock.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/CChildReaper.h"
#include "Platform/CProcessLauncher.h"

CFileDialog* CFileDialog::sInstance = nullptr;

namespace {

// Set by setViewAccess with release order and read in reportToRequester with acquire order, so a
// reader that sees the pointer also sees the struct's fields.
std::atomic<const CFileDialog::ViewAccess*> gViewAccess{nullptr};

// The dialogs alive, in a list through their own links: a call posted to a
// loop reaches its dialog only while the dialog exists. The lock is usable
// from load to exit (no constructor or destructor runs for it).
CSpinLock gLiveLock;
// Head of an intrusive list linked through mNextLive: each constructor pushes its dialog at the
// front, and the destructor unlinks it.
CFileDialog* gFirstLive = nullptr;

// Compares pointers only and never dereferences the dialog, so a pointer to a dialog that has
// already been destroyed can be checked.
bool isLive(CFileDialog* dialog) {
    CScopedLock<CSpinLock> lock(gLiveLock);
    for (CFileDialog* live = gFirstLive; live; live = live->nextLive()) {
        if (live == dialog) return true;
    }
    return false;
}

// Characters that cannot stand in a file name on some system; a save
// request's suggested name gets a blank for each.
bool isUnsafeNameChar(char32_t c) {
    // Only these eight characters count; every other character, ':' included, passes unchanged.
    switch (c) {
        case U'|': case U'\\': case U'/': case U'*': case U'"': case U'>': case U'<': case U'?':
            return true;
        default:
            return false;
    }
}

// The store and item name that a last-folder item names ("/name": global).
CAppData* lastFolderStore(const CString& item, CString& name) {
    // Example: "/recent" gives the global store and the name "recent", while "recent" gives the
    // local store and the same name.
    if (!item.isEmpty() && item.charAt(0) == U'/') {
        name = item.substring(1);
        return CAppData::globalStore();
    }
    name = item;
    return CAppData::localStore();
}

// The text as UTF-8 for a log line (valid while the buffer lives).
const char* logText(const CString& text, CByteBuffer& buffer) {
    // The returned pointer points into the buffer, so the buffer must outlive the log call.
    text.toUtf8(buffer);
    return reinterpret_cast<const char*>(buffer.data());
}

// A name completed with the default extension when it has none.
void completeName(CString& name, const CString& defaultExtension) {
    // Example: "report" with "txt" gives "report.txt", and "report.csv" stays as it is. An empty
    // name, as in folder mode, stays empty.
    if (name.isEmpty() || defaultExtension.isEmpty() || !CSystem::getFileExtension(name).isEmpty()) return;
    name.append(".");
    name.append(defaultExtension);
}

}  // namespace

// Linked under the lock so that isLive sees the dialog from its construction onward.
CFileDialog::CFileDialog() {
    CScopedLock<CSpinLock> lock(gLiveLock);
    mNextLive = gFirstLive;
    gFirstLive = this;
}

// Unlinked first, so calls already posted to a loop find the dialog gone and return. Records are
// then removed one at a time, and each one's resources are released after the mutex is dropped.
CFileDialog::~CFileDialog() {
    {
        CScopedLock<CSpinLock> lock(gLiveLock);
        CFileDialog** link = &gFirstLive;
        while (*link && *link != this) link = &(*link)->mNextLive;
        if (*link) *link = mNextLive;
    }
    for (;;) {
        CFileDialogRecord record;
        {
            CScopedLock<CRecursiveMutex> lock(mMutex);
            auto* node = mRecords.first();
            if (!node) break;
            record = node->value;
            mRecords.eraseNode(node);
        }
        releaseRecordResources(record);
    }
}

CError* CFileDialog::init(const CString& applicationName) {
    (void)applicationName;
    // Id 0 marks the default record that getRequest returns for an unknown id.
    mDefault.id = 0;
    return nullptr;
}

void CFileDialog::createInstance() {
    // Repeated calls keep the first instance. Calling releaseInstance twice is harmless because
    // deleting null does nothing.
    if (!sInstance) sInstance = new CFileDialog();
}

void CFileDialog::releaseInstance() {
    delete sInstance;
    sInstance = nullptr;
}

void CFileDialog::setViewAccess(const ViewAccess* access) { gViewAccess.store(access, std::memory_order_release); }

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

CError* CFileDialog::open(CObject* requester, const CFileDialogParams& params) {
    if (!requester || !requester->getTree())
        return TRV_ERROR("@trvstr_CFileDialog_open_NoTree The requester of a file dialog belongs to no object tree.");

    // The requester is kept by full name and tree id, with only the tree's root held as a pointer,
    // and is found again later through these.
    CFileDialogRecord record;
    record.params = params;
    record.requesterName = requester->getFullName();
    record.treeId = requester->getTreeId();
    record.requesterRoot = requester->getRoot();
    CFileDialogParams& request = record.params;

    // Example: the name "a/b?.txt" becomes "a b .txt".
    if (request.mode == CFileDialogParams::kSave) {
        for (int i = 0; i < request.fileName.length(); ++i)
            if (isUnsafeNameChar(request.fileName.charAt(i))) request.fileName.setCharAt(i, U' ');
    }
    // Uses the key of the filter map's first entry.
    if (request.defaultExtension.isEmpty() && !request.filters.isEmpty())
        request.defaultExtension = request.filters.first()->key;

    // An empty stored item leaves the folder as it is. An item that fails to read returns before
    // the loop is retained or a record is stored, so nothing needs undoing.
    if (!request.lastFolderItem.isEmpty()) {
        CString item;
        if (CAppData* store = lastFolderStore(request.lastFolderItem, item)) {
            CByteBuffer bytes;
            store->read(item, bytes, CAppData::kChunkData, false);
            if (!bytes.isEmpty()) {
                CMemoryReader reader(bytes);
                CString folder;
                if (CError* error = reader.readString(folder)) return TRV_FRAME_CTX(error, record.requesterName);
                request.folder = folder;
            }
        }
    }

    CRunLoop* loop = CRunLoop::findCurrent();
    if (!loop) loop = CRunLoop::getMain();
    // The reference is dropped in releaseRecordResources.
    loop->retain();
    record.loop = loop;
    record.launcher = CProcessLauncher::getCurrent();
    std::int32_t id;
    {
        CScopedLock<CRecursiveMutex> lock(mMutex);
        // Ids start at 1, so 0 never names a real request.
        id = mNextId++;
        record.id = id;
        // Stored before the post so that postedOpen finds the record.
        mRecords[id] = record;
    }
    loop->post(&CFileDialog::postedOpen, this, id);
    return nullptr;
}

void CFileDialog::postedOpen(void* context, std::int64_t id) {
    CFileDialog* dialog = static_cast<CFileDialog*>(context);
    // The dialog may have been destroyed since the post. Errors are logged and destroyed here
    // because no caller receives them.
    if (!isLive(dialog)) return;
    if (CError* error = dialog->handleEvent(static_cast<std::int32_t>(id))) {
        CError::log(error);
        CError::destroy(error);
    }
}

CFileDialogRecord CFileDialog::getRequest(std::int32_t id) {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    // Returns a copy, so callers use it without holding the mutex.
    if (const CFileDialogRecord* record = mRecords.findValue(id)) return *record;
    return mDefault;
}

int CFileDialog::getRequestCount() {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    return mRecords.count();
}

// ---------------------------------------------------------------------------
// Showing the chooser
// ---------------------------------------------------------------------------

CError* CFileDialog::handleEvent(std::int32_t id) {
    const CFileDialogRecord record = getRequest(id);
    // A pid or an open pipe means the chooser has already started, so a repeated call for the same
    // id does nothing.
    if (record.id == 0 || record.pid > 0 || record.outputFd >= 0) return nullptr;
    const CFileDialogParams& request = record.params;
    bool treeExists;
    {
        CScopedLock<CRecursiveMutex> lock(CObjectTree::registryMutex());
        treeExists = CObjectTree::findTree(record.treeId) != nullptr;
    }
    if (!treeExists) {  // the editor was closed meanwhile: no chooser for it
        closeRequest(id);
        return nullptr;
    }
    // The mode is a plain integer from the requester and may be out of range.
    if (request.mode < CFileDialogParams::kOpen || request.mode > CFileDialogParams::kFolder) {
        closeRequest(id);
        return TRV_ERROR_CTX(record.requesterName,
                             "@trvstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode.");
    }

    CProcessLauncher* launcher = record.launcher;
    CString chooser;
    // kdialog is used only when zenity is not found.
    if (launcher->findProgram("zenity"))
        chooser = "zenity";
    else if (launcher->findProgram("kdialog"))
        chooser = "kdialog";
    if (chooser.isEmpty()) {
        closeRequest(id);
        // reportToRequester takes ownership of the error: it either shows it or logs and destroys
        // it.
        reportToRequester(record, TRV_ERROR_CTX(record.requesterName,
                                                "@trvstr_CFileDialog_handleEvent_NoChooser No file chooser was "
                                                "found. Please install \"zenity\" (or \"kdialog\")."));
        return nullptr;
    }

    // The stored folder is outside input: only an existing folder given by
    // an absolute path is passed on.
    CString startFolder;
    // Example: an existing "/home/u/docs" is used, while "docs" is logged and ignored. Both the
    // default "." and an empty folder are ignored without a log line.
    if (!request.folder.isEmpty() && request.folder.charAt(0) == U'/' && CSystem::isFolderExists(request.folder)) {
        startFolder = request.folder;
    } else if (!request.folder.isEmpty() && !request.folder.equals(".")) {
        CByteBuffer text;
        logFormat(record.requesterName, "The start folder '%s' is no existing folder; the chooser starts elsewhere.",
                  logText(request.folder, text));
    }

    CStringArray argv;
    buildChooserArgs(chooser, request, startFolder, argv);
    CProcessLauncher::Child child;
    // A launch failure ends the request and returns the error with the requester's name as
    // context.
    if (CError* error = launcher->start(argv, true, child)) {
        closeRequest(id);
        return TRV_FRAME_CTX(error, record.requesterName);
    }

    CScopedLock<CRecursiveMutex> lock(mMutex);
    CFileDialogRecord* stored = mRecords.findValue(id);
    if (!stored) {  // not reached: requests end only on this thread
        close(child.outputFd);
        launcher->terminate(child.pid);
        CChildReaper::watch(record.loop, launcher, child.pid, nullptr, nullptr, 0);
        return nullptr;
    }
    stored->chooser = chooser;
    stored->pid = child.pid;
    stored->outputFd = child.outputFd;
    // The watch hands readOutput only the descriptor, so readOutput finds its record by outputFd.
    stored->watch = stored->loop->addWatch(child.outputFd, &CFileDialog::outputReadable, this);
    return nullptr;
}

void CFileDialog::outputReadable(void* context, int fd) { static_cast<CFileDialog*>(context)->readOutput(fd); }

void CFileDialog::readOutput(int fd) {
    std::int32_t id = 0;
    {
        CScopedLock<CRecursiveMutex> lock(mMutex);
        for (auto& node : mRecords) {
            if (node.value.outputFd == fd) {
                id = node.key;
                break;
            }
        }
    }
    // No record owns this descriptor, so the call does nothing.
    if (id == 0) return;

    char buffer[4096];
    // Reads until the pipe has nothing more for now. Once a chunk would push the output past
    // kMaxOutputBytes (1048576), the chunk is dropped and outputTooLong makes finishChooser
    // discard the whole output.
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count > 0) {
            CScopedLock<CRecursiveMutex> lock(mMutex);
            CFileDialogRecord* record = mRecords.findValue(id);
            if (record->output.size() + std::uint32_t(count) > kMaxOutputBytes)
                record->outputTooLong = true;  // drained, not kept
            else
                record->output.append(buffer, std::uint32_t(count));
            continue;
        }
        // An interrupted read is retried. EAGAIN returns with the watch still active so more
        // output can arrive later; end of file or any other error ends the reading.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more to come
        break;  // the end of the output (or a broken pipe)
    }

    // The output is complete: stop watching, close the pipe, reap the child.
    CRunLoop* loop;
    CProcessLauncher* launcher;
    std::int32_t pid;
    {
        CScopedLock<CRecursiveMutex> lock(mMutex);
        CFileDialogRecord* record = mRecords.findValue(id);
        record->loop->removeWatch(record->watch);
        record->watch = 0;
        close(record->outputFd);
        // Set to -1 so releaseRecordResources does not close the descriptor a second time.
        record->outputFd = -1;
        loop = record->loop;
        launcher = record->launcher;
        pid = record->pid;
    }
    // The reaper calls chooserEnded with this id once the child exits. A null reaper leaves the
    // record without one.
    CChildReaper* reaper = CChildReaper::watch(loop, launcher, pid, &CFileDialog::chooserEnded, this, id);
    if (!reaper) return;
    CScopedLock<CRecursiveMutex> lock(mMutex);
    // The record may have been closed while the lock was released; the reaper is then cancelled
    // instead of stored.
    if (CFileDialogRecord* record = mRecords.findValue(id))
        record->reaper = reaper;
    else
        reaper->cancel();
}

void CFileDialog::chooserEnded(void* context, std::int64_t id, int status) {
    static_cast<CFileDialog*>(context)->finishChooser(static_cast<std::int32_t>(id), status);
}

void CFileDialog::finishChooser(std::int32_t id, int status) {
    CFileDialogRecord record;
    {
        CScopedLock<CRecursiveMutex> lock(mMutex);
        CFileDialogRecord* stored = mRecords.findValue(id);
        if (!stored) return;
        stored->reaper = nullptr;
        // Cleared so that closeRequest neither cancels a finished reaper nor terminates a process
        // that has already been reaped.
        stored->pid = -1;  // reaped
        record = *stored;
    }
    CByteBuffer text;
    CStringArray outcome;
    // Status 0, or an unknown status with some output, is parsed. Status 1, or an unknown status
    // without output, is a silent cancel, and any other status is logged. Every case except
    // parsing leaves the outcome empty, so sendResult only closes the request.
    if (record.outputTooLong) {
        logFormat(record.requesterName, "The output of the file chooser '%s' is too long; nothing was chosen.",
                  logText(record.chooser, text));
    } else if (status == 0 || (status == CProcessLauncher::kStatusUnknown && !record.output.isEmpty())) {
        parseChooserOutput(record.params, record.output, record.requesterName, outcome);
    } else if (status != 1 && status != CProcessLauncher::kStatusUnknown) {
        logFormat(record.requesterName, "The file chooser '%s' failed (exit status %d).", logText(record.chooser, text),
                  status);
    }
    sendResult(id, outcome);
}

// ---------------------------------------------------------------------------
// Result and closing
// ---------------------------------------------------------------------------

void CFileDialog::sendResult(std::int32_t id, const CStringArray& outcome) {
    const CFileDialogRecord record = getRequest(id);
    if (record.id == 0) return;
    if (outcome.isEmpty() || outcome[0].isEmpty()) {
        closeRequest(id);
        return;
    }
    const CFileDialogParams& request = record.params;
    CString path = outcome[0];
    CAttrMap args = request.resultArgs;
    // Example in open or save mode: "/home/u/a.txt" gives the path "/home/u/" and the name
    // "a.txt". In folder mode the name stays empty and the whole outcome becomes the path.
    if (outcome.count() == 1) {
        CString name;
        if (request.mode == CFileDialogParams::kOpen || request.mode == CFileDialogParams::kSave) {
            const int slash = path.findLast("/");
            if (slash >= 0) {
                name = path.substring(slash + 1);
                path = path.substring(0, slash + 1);
            } else {
                name = path;
                path = CString();
            }
        }
        completeName(name, request.defaultExtension);
        // A single file with multiple set still uses the numbered layout, with count 1.
        if (request.multiple) {
            args.getOrCreate("count")->value.setInt(1);
            args.getOrCreate("0")->value.setText(name);
        } else {
            args.getOrCreate("filename")->value.setText(name);
        }
    } else {
        // Example: ["/d", "a", "", "b"] gives the path "/d/", "0" = "a", "1" = "b" and count 2,
        // because empty names are skipped and not counted.
        path.append("/");
        std::int32_t count = 0;
        for (int i = 1; i < outcome.count(); ++i) {
            CString name = outcome[i];
            if (name.isEmpty()) continue;
            completeName(name, request.defaultExtension);
            args.getOrCreate(CString::fromInt(count))->value.setText(name);
            ++count;
        }
        args.getOrCreate("count")->value.setInt(count);
    }
    // Written last, so it replaces any "path" in resultArgs, just as "filename", "count" and the
    // numbered keys replace theirs.
    args.getOrCreate("path")->value.setText(path);

    // The path saved here is what open() reads back for the next request. An existing absolute
    // path passes the start-folder check in handleEvent.
    if (!request.lastFolderItem.isEmpty()) {
        CString item;
        if (CAppData* store = lastFolderStore(request.lastFolderItem, item)) {
            CWriteSeqBuffer buffer;
            if (CError* error = buffer.writeString(path)) {
                CError::log(error);
                CError::destroy(error);
            } else {
                CByteBuffer bytes;
                buffer.getData(bytes);
                store->write(item, bytes, nullptr, CAppData::kChunkData);
            }
        }
    }
    // A delivery error is logged, and the request ends either way.
    if (CError* error = deliverResult(record.treeId, record.requesterName, request.resultEvent, args)) {
        CError::log(error);
        CError::destroy(error);
    }
    closeRequest(id);
}

CError* CFileDialog::deliverResult(std::int32_t treeId, const CString& requesterName, const CString& eventName,
                                   CAttrMap& args) {
    // The registry mutex is held through the dispatch, so the tree cannot be unregistered while it
    // runs.
    CScopedLock<CRecursiveMutex> lock(CObjectTree::registryMutex());
    CObjectTree* tree = CObjectTree::findTree(treeId);
    if (!tree) return nullptr;  // the editor was closed
    if (CError* error = tree->dispatchEvent(requesterName, eventName, args, true))
        return TRV_FRAME_CTX(error, requesterName);
    return nullptr;
}

void CFileDialog::closeRequest(std::int32_t id) {
    CFileDialogRecord record;
    {
        // The record is erased under the lock, and its resources are released after the lock is
        // dropped.
        CScopedLock<CRecursiveMutex> lock(mMutex);
        auto* node = mRecords.find(id);
        if (!node) return;
        record = node->value;
        mRecords.eraseNode(node);
    }
    releaseRecordResources(record);
}

void CFileDialog::releaseRecordResources(CFileDialogRecord& record) {
    // Each field is checked, so a record whose chooser never started releases only its loop.
    if (record.watch) record.loop->removeWatch(record.watch);
    if (record.outputFd >= 0) close(record.outputFd);
    if (record.reaper) record.reaper->cancel();
    // The terminated child gets a reaper with no callback, so it is still reaped.
    if (record.pid > 0) {
        // A chooser still open: asked to end, and reaped when it has.
        record.launcher->terminate(record.pid);
        CChildReaper::watch(record.loop, record.launcher, record.pid, nullptr, nullptr, 0);
    }
    if (record.loop) record.loop->release();
    // Resetting to the default record nulls the loop and sets the pid to -1, so a second call
    // releases nothing.
    record = CFileDialogRecord();
}

// ---------------------------------------------------------------------------
// The requester's error window
// ---------------------------------------------------------------------------

CObject* CFileDialog::findRequester(const CFileDialogRecord& record) {
    // The tree is checked first because the root stays alive only while its tree is registered. An
    // empty name stands for the root itself.
    if (!record.requesterRoot || !CObjectTree::findTree(record.treeId)) return nullptr;
    if (record.requesterName.isEmpty()) return record.requesterRoot;
    return record.requesterRoot->findObject(record.requesterName);
}

void CFileDialog::reportToRequester(const CFileDialogRecord& record, CError* error) {
    // Without view access, or when the requester is not a view, the error is logged and destroyed
    // instead of shown.
    if (const ViewAccess* access = gViewAccess.load(std::memory_order_acquire)) {
        CObject* requester;
        {
            CScopedLock<CRecursiveMutex> lock(CObjectTree::registryMutex());
            requester = findRequester(record);
        }
        // UI thread: the requester cannot go between the look-up and here.
        if (requester && access->isView(requester)) {
            access->showError(requester, error);
            return;
        }
    }
    CError::log(error);
    CError::destroy(error);
}
