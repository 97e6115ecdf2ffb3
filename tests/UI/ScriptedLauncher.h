#pragma once

// A launcher that starts nothing: it records every argument vector and
// answers scripted outcomes. A captured output is a real pipe that already
// holds the scripted text and is closed at the writing end, so readers see
// the text and then its end, as from a child that printed it and exited.

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Platform/CProcessLauncher.h"

class ScriptedLauncher : public CProcessLauncher {
public:
    struct Answer {
        std::string output;
        int status = 0;
        std::string failure;  // not empty: start fails with this text
    };

    // Installs itself as the current launcher until it goes.
    ScriptedLauncher();
    ~ScriptedLauncher() override;

    bool findProgram(const CString& name) override;
    CError* start(const CStringArray& argv, bool captureOutput, Child& out) override;
    bool tryReap(std::int32_t pid, int& status) override;
    void terminate(std::int32_t pid) override { terminated.push_back(pid); }

    // Programs found on the PATH.
    std::set<std::string> programs;
    // One per start, in order; without one the child prints nothing and
    // exits with defaultStatus (1: a chooser's cancel).
    std::deque<Answer> answers;
    int defaultStatus = 1;
    // Every argument vector started, as UTF-8.
    std::vector<std::vector<std::string>> started;
    std::vector<std::int32_t> terminated;
    // While set, the children run on: tryReap says they have not ended.
    bool holdChildren = false;

private:
    std::map<std::int32_t, int> mRunning;  // pid -> the status it ends with
    CProcessLauncher* mPrevious;
};
