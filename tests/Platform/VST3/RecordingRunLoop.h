#pragma once

// A host's Linux::IRunLoop for the tests: it records every call with its
// thread and keeps the registered handlers counted, and refuses what the
// SDK's sample host refuses (a second handler for a registered descriptor,
// a 0 ms timer). The test plays the host's loop: runReadyDescriptors calls
// the handlers of the readable descriptors, fireTimers every timer, each
// over a copy of the list with references held, so that a handler that an
// earlier call-back of the same turn unregistered is still called.

#include <poll.h>
#include <pthread.h>

#include <vector>

#include "Platform/VST3/VST3TestHost.h"

namespace vst3test {

class RecordingRunLoop : public HostObject<Linux::IRunLoop> {
public:
    struct Call {
        char kind;  // 'E' register / 'e' unregister a descriptor, 'T' / 't' a timer
        int fd;
        uint64 ms;
        FUnknown* handler;
        pthread_t thread;
    };
    struct Event {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer {
        Linux::ITimerHandler* handler;
        uint64 ms;
    };

    ~RecordingRunLoop() {
        for (const Event& event : events) event.handler->release();
        for (const Timer& timer : timers) timer.handler->release();
    }

    tresult registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
        record('E', fd, 0, handler);
        if (!handler || fd < 0) return kInvalidArgument;
        for (const Event& event : events)
            if (event.fd == fd || event.handler == handler) return kInvalidArgument;
        handler->addRef();
        events.push_back({handler, fd});
        return kResultOk;
    }
    tresult unregisterEventHandler(Linux::IEventHandler* handler) override {
        record('e', -1, 0, handler);
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].handler != handler) continue;
            events.erase(events.begin() + long(i));
            handler->release();
            return kResultOk;
        }
        return kResultFalse;
    }
    tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override {
        record('T', -1, milliseconds, handler);
        if (!handler || milliseconds == 0) return kInvalidArgument;
        for (const Timer& timer : timers)
            if (timer.handler == handler) return kInvalidArgument;
        handler->addRef();
        timers.push_back({handler, milliseconds});
        return kResultOk;
    }
    tresult unregisterTimer(Linux::ITimerHandler* handler) override {
        record('t', -1, 0, handler);
        for (std::size_t i = 0; i < timers.size(); ++i) {
            if (timers[i].handler != handler) continue;
            timers.erase(timers.begin() + long(i));
            handler->release();
            return kResultOk;
        }
        return kResultFalse;
    }

    // One turn of the host's loop over the descriptors: the handlers of
    // the readable ones; returns how many were called.
    int runReadyDescriptors() {
        std::vector<Event> ready;
        for (const Event& event : events) {
            pollfd p{event.fd, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) ready.push_back(event);
        }
        for (const Event& event : ready) event.handler->addRef();
        for (const Event& event : ready) event.handler->onFDIsSet(event.fd);
        for (const Event& event : ready) event.handler->release();
        return int(ready.size());
    }
    // Every registered timer once.
    int fireTimers() {
        std::vector<Timer> due = timers;
        for (const Timer& timer : due) timer.handler->addRef();
        for (const Timer& timer : due) timer.handler->onTimer();
        for (const Timer& timer : due) timer.handler->release();
        return int(due.size());
    }

    bool hasDescriptor(int fd) const {
        for (const Event& event : events)
            if (event.fd == fd) return true;
        return false;
    }
    // The one timer's interval (0: none).
    uint64 timerMs() const { return timers.empty() ? 0 : timers.front().ms; }
    // Recorded calls of one kind.
    int callsOfKind(char kind) const {
        int n = 0;
        for (const Call& call : calls) n += call.kind == kind;
        return n;
    }
    bool allCallsOn(pthread_t thread) const {
        for (const Call& call : calls)
            if (!pthread_equal(call.thread, thread)) return false;
        return true;
    }

    std::vector<Call> calls;
    std::vector<Event> events;
    std::vector<Timer> timers;

private:
    void record(char kind, int fd, uint64 ms, FUnknown* handler) {
        calls.push_back({kind, fd, ms, handler, pthread_self()});
    }
};

}  // namespace vst3test
