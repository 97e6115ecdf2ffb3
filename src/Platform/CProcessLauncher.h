#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

// Starts helper programs (a file chooser, the browser opener) without a
// shell: the program is looked up on the PATH and receives its arguments as
// one vector, so no character of an argument is ever interpreted. This
// class is the system's launcher; tests install a scripted one that records
// the argument vectors and answers scripted outcomes without starting
// anything.
//
//   CProcessLauncher* launcher = CProcessLauncher::getCurrent();
//   if (launcher->findProgram("zenity")) {
//       CProcessLauncher::Child child;
//       if (CError* error = launcher->start(argv, true, child)) ...
//       // read child.outputFd until its end (watched on a run loop), then
//       // reap the child (CChildReaper) and close the descriptor
//   }
//
// Nothing here installs a SIGCHLD handler: children are reaped by asking
// for their status without waiting (tryReap).
class CProcessLauncher : public CCheckedObject {
public:
    // The exit status of a child that someone else reaped (a host that
    // ignores SIGCHLD or reaps every child itself).
    static constexpr int kStatusUnknown = -1;

    // One started program.
    struct Child {
        std::int32_t pid = -1;
        // Read end of the pipe that is the child's standard output
        // (non-blocking, closed on exec), -1 when the output is not captured.
        // The caller closes it.
        int outputFd = -1;
    };

    CProcessLauncher() = default;
    ~CProcessLauncher() override = default;
    CProcessLauncher(const CProcessLauncher&) = delete;
    CProcessLauncher& operator=(const CProcessLauncher&) = delete;

    // True when a file of that name on the PATH (its absolute entries) is an
    // executable regular file.
    virtual bool findProgram(const CString& name);
    // Starts argv[0], searched on the PATH (posix_spawnp), with the whole
    // vector as its arguments (each as UTF-8) and this process's
    // environment. Standard input and standard error are /dev/null; the
    // standard output is a pipe to out.outputFd with captureOutput, else
    // /dev/null. Signals are unblocked and the usual ones at their defaults
    // in the child. An error names the program and the system's reason.
    virtual CError* start(const CStringArray& argv, bool captureOutput, Child& out);
    // Without waiting: true when the child has ended and is reaped now,
    // with status = its exit code, 128 + the signal that ended it, or
    // kStatusUnknown when it was reaped elsewhere; false while it runs.
    virtual bool tryReap(std::int32_t pid, int& status);
    // Asks a child to end (SIGTERM); it still has to be reaped.
    virtual void terminate(std::int32_t pid);

    // The launcher in use: the one installed, else the system's.
    static CProcessLauncher* getCurrent();
    // Installs a launcher (not owned; null returns to the system's).
    // Returns the one installed before.
    static CProcessLauncher* setCurrent(CProcessLauncher* launcher);
};
