#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/CLog.h"
#include "Core/CString.h"

namespace threadtest {

inline std::string text(const CString& s) { return std::string(s.cText(), std::size_t(s.length())); }

// Collects log lines from any thread.
class CapturingConsole : public CConsole {
public:
    void clear() override {}
    void writeLine(const char* line) override {
        std::lock_guard<std::mutex> guard(mMutex);
        mLines.emplace_back(line);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mLines;
    }
    int countOf(const std::string& line) {
        std::lock_guard<std::mutex> guard(mMutex);
        int n = 0;
        for (const std::string& l : mLines) n += l == line;
        return n;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

// A gate the test opens once; threads wait at it.
class Gate {
public:
    void pass() {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return mOpen; });
    }
    void open() {
        std::lock_guard<std::mutex> guard(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
};

// Whether another thread can take the lock now (it releases it at once).
template <typename Lock>
bool takenFromAnotherThread(Lock& lock) {
    bool taken = false;
    std::thread other([&] {
        taken = lock.tryLock();
        if (taken) lock.unlock();
    });
    other.join();
    return taken;
}

}  // namespace threadtest
