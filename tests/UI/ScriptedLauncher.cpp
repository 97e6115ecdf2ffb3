/*
 * Implements the scripted launcher: start records each argument vector, takes the next scripted
 * answer or the default status, and gives the child a made-up pid. tryReap hands back that child's
 * status once. mRunning links the two: start enters each pid with its status, and a reap removes
 * it.
 */
#include "ScriptedLauncher.h"

#include <fcntl.h>
#include <unistd.h>

#include "Core/ObjectTestSupport.h"

ScriptedLauncher::ScriptedLauncher() : mPrevious(CProcessLauncher::setCurrent(this)) {}

ScriptedLauncher::~ScriptedLauncher() { CProcessLauncher::setCurrent(mPrevious); }

bool ScriptedLauncher::findProgram(const CString& name) { return programs.count(utf8(name)) != 0; }

CError* ScriptedLauncher::start(const CStringArray& argv, bool captureOutput, Child& out) {
    std::vector<std::string> recorded;
    for (int i = 0; i < argv.count(); ++i) recorded.push_back(utf8(argv[i]));
    started.push_back(recorded);
    Answer answer;
    answer.status = defaultStatus;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    if (!answer.failure.empty()) return TRV_ERROR("@test_ScriptedLauncher_start %1", answer.failure.c_str());
    out = Child();
    // The first start gets pid 70001; a failed start is also recorded, so it uses up a number.
    out.pid = 70000 + std::int32_t(started.size());
    if (captureOutput) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return TRV_ERROR("@test_ScriptedLauncher_pipe no pipe");
        if (!answer.output.empty()) {
            const ssize_t written = write(fds[1], answer.output.data(), answer.output.size());
            EXPECT_EQ(written, ssize_t(answer.output.size()));
        }
        // The write end is closed before returning, so a reader gets the text and then
        // end-of-file.
        close(fds[1]);
        out.outputFd = fds[0];
    }
    mRunning[out.pid] = answer.status;
    return nullptr;
}

bool ScriptedLauncher::tryReap(std::int32_t pid, int& status) {
    auto found = mRunning.find(pid);
    if (found == mRunning.end()) {
        // A pid that was never started, or was already reaped, counts as ended with
        // kStatusUnknown.
        status = kStatusUnknown;
        return true;
    }
    // A held child stays in mRunning, so it can still be reaped once holdChildren is cleared.
    if (holdChildren) return false;
    status = found->second;
    mRunning.erase(found);
    return true;
}
