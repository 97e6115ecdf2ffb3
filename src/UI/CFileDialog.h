#pragma once

#include <cstdint>

#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "Core/CStringMap.h"
#include "Platform/CRunLoop.h"

class CChildReaper;
class CObject;
class CProcessLauncher;

// A file-dialog request, filled in by the requester.
struct CFileDialogParams {
    enum Mode : std::int32_t { kOpen = 0, kSave = 1, kFolder = 2 };

    // 0 open file(s), 1 save file, 2 choose folder.
    std::int32_t mode = kOpen;
    // The start folder: "." (none) in a new request; the stored last folder
    // replaces it when the request names one.
    CString folder = ".";
    // The name suggested to the chooser.
    CString fileName;
    // Appended (after a ".") to a chosen name without an extension; the
    // smallest filter key when left empty.
    CString defaultExtension;
    // Extension (no dot) -> description; the chooser shows the files of
    // these extensions.
    CStringMap filters;
    // Several files may be chosen (open mode); the result uses the numbered
    // layout.
    std::uint8_t multiple = 0;
    // The event fired from the requester with the result.
    CString resultEvent;
    // Copied into the result event's arguments.
    CAttrMap resultArgs;
    // Application-data item that keeps the last folder: a leading "/"
    // selects the global store (the name without it), any other name the
    // product's store; empty: not remembered.
    CString lastFolderItem;
};

// One pending request.
struct CFileDialogRecord {
    std::int32_t id = 0;  // 0: no request (the default record)
    CFileDialogParams params;
    CString requesterName;
    std::int32_t treeId = 0;
    // The root of the requester's tree: alive exactly while the tree of
    // treeId is registered.
    CObject* requesterRoot = nullptr;
    // The UI loop the request runs on (a counted reference while pending).
    CRunLoop* loop = nullptr;
    // The launcher that starts the chooser (the one in use at the open).
    CProcessLauncher* launcher = nullptr;
    // The chooser while it runs.
    CString chooser;
    std::int32_t pid = -1;
    int outputFd = -1;
    CRunLoop::WatchId watch = 0;
    CByteBuffer output;
    bool outputTooLong = false;
    CChildReaper* reaper = nullptr;
};

// The process's single file-dialog service. A requester (an object of an
// editor tree) asks from one of its event handlers for an open, save or
// folder chooser; the chooser is shown after the current event, from the UI
// loop, and the outcome comes back later as the requester's event
// (params.resultEvent), dispatched in the requester's tree through the
// event bridges to every listener of that event of the requester:
//
//   open without multiple:  "path" = folder with a closing "/", "filename"
//   open with multiple:     "path" = the first file's folder with a "/",
//                           "count", "0", "1", ... the file names
//   save:                   as open without multiple
//   folder:                 "path" = the folder (no closing "/"), "filename" ""
//
// beside the request's result arguments. A cancelled chooser sends nothing;
// a requester destroyed meanwhile has no listener left, and a closed
// editor tree is not reached at all.
//
// The chooser is "zenity", else "kdialog", found on the PATH and started
// without a shell (CProcessLauncher); its output is read from a pipe
// watched on the UI loop and the process is reaped once the pipe closes.
// Exit status 0 is a choice, 1 a cancel, anything else an error that is
// logged. Paths cross both ways as UTF-8; the stored last folder and the
// chooser's output are checked like any outside input. Without either
// program the request ends and the requester, when it is a view, shows the
// message in its error window.
class CFileDialog : public CCheckedObject {
public:
    // Longest chooser output read (bytes); more is an error.
    static constexpr std::uint32_t kMaxOutputBytes = 1u << 20;

    // Default folder ".", no records, next id 1.
    CFileDialog();
    // Ends every pending request (a chooser still open is asked to end).
    ~CFileDialog() override;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // Application start: keeps nothing of the name; never fails.
    CError* init(const CString& applicationName);

    // Starts a request for requester, which must belong to an object tree.
    // The stored last folder is read now: a stored item that does not read
    // fails the open and nothing starts. Otherwise the chooser is shown
    // from the calling thread's run loop (else the main loop) once the
    // current event has been handled.
    CError* open(CObject* requester, const CFileDialogParams& params);

    // A copy of the record of id, or the default record (id 0).
    CFileDialogRecord getRequest(std::int32_t id);
    // Number of pending requests.
    int getRequestCount();
    // Shows the chooser of request id (run from the UI loop). An invalid
    // mode ends the request with an error; a missing chooser ends it with
    // the message shown to the requester. An id without a request does
    // nothing.
    CError* handleEvent(std::int32_t id);
    // Sends the outcome of request id to its requester and ends the
    // request: an empty outcome, or one whose first entry is empty, is a
    // cancel and sends nothing. outcome: one path, or (open with multiple)
    // the folder followed by the file names.
    void sendResult(std::int32_t id, const CStringArray& outcome);
    // Ends request id: its record goes, its pipe is closed and a chooser
    // that still runs is asked to end.
    void closeRequest(std::int32_t id);
    // Dispatches the event in the tree of treeId from the requester's name
    // as sender, bridged; nothing when the tree is gone.
    static CError* deliverResult(std::int32_t treeId, const CString& requesterName, const CString& eventName,
                                 CAttrMap& args);

    // The arguments for the chooser program of a request (argv[0] is the
    // program): "zenity" or "kdialog". startFolder: an existing folder to
    // start in, or empty.
    static void buildChooserArgs(const CString& chooser, const CFileDialogParams& params,
                                 const CString& startFolder, CStringArray& argv);
    // The outcome (see sendResult) from a chooser's output: one path per
    // line; lines that are empty, not absolute paths or not UTF-8 are
    // dropped and logged, and with multiple the files outside the first
    // file's folder are left out and logged (context: the requester's name
    // for the log). Empty: nothing chosen.
    static void parseChooserOutput(const CFileDialogParams& params, const CByteBuffer& output,
                                   const CString& context, CStringArray& outcome);

    const CString& getDefaultFolder() const { return mDefault.params.folder; }

    // How the error window of a requesting view shows a message, installed
    // by the view core (null: no object counts as a view and the message is
    // logged).
    struct ViewAccess {
        bool (*isView)(CObject* object);
        // Shows the error in the view's error window and destroys it.
        void (*showError)(CObject* view, CError* error);
    };
    static void setViewAccess(const ViewAccess* access);

    // The single instance (null before start-up and after unload).
    static CFileDialog* getInstance() { return sInstance; }
    // The next dialog alive (the process's list of dialogs).
    CFileDialog* nextLive() const { return mNextLive; }
    static void createInstance();
    static void releaseInstance();

private:
    static void postedOpen(void* context, std::int64_t id);
    static void outputReadable(void* context, int fd);
    static void chooserEnded(void* context, std::int64_t id, int status);

    // Reads what the chooser wrote; at the end of its output the pipe is
    // closed and the child reaped.
    void readOutput(int fd);
    void finishChooser(std::int32_t id, int status);
    // The requester of a record when its tree still exists (the caller
    // holds the tree registry mutex), else null.
    static CObject* findRequester(const CFileDialogRecord& record);
    // A missing chooser: the message goes to the requester's error window,
    // or to the log.
    static void reportToRequester(const CFileDialogRecord& record, CError* error);
    // Releases what a removed record holds (pipe, watch, reaper, loop).
    void releaseRecordResources(CFileDialogRecord& record);

    CFileDialogRecord mDefault;
    CMap<std::int32_t, CFileDialogRecord> mRecords;
    std::int32_t mNextId = 1;
    CStringArray mEmptyOutcome;
    CRecursiveMutex mMutex;
    CFileDialog* mNextLive = nullptr;

    static CFileDialog* sInstance;
};
