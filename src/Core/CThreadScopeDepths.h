#pragma once

#include <cstdint>

// Depths of the calling thread's open marking scopes (CMemReserveScope,
// CAudioProcessPreparer::CRealtimeScope, CAudioParamCollector::
// CNoDeliveryScope). They sit in one thread-local record, so that a caller
// opening several of them (the audio thread at each host call) looks the
// record up once and hands it to each scope; a scope keeps the record it
// counted in and leaves through it without a second look-up.
//
// The record also keeps the thread's system id once a caller asked for it
// (threadId), so that a thread that needs it at every block asks the system
// once.
struct CThreadScopeDepths {
    std::int32_t reserve = 0;
    std::int32_t realtime = 0;
    std::int32_t noDelivery = 0;
    std::int32_t systemId = 0;  // 0 until threadId asked
};

// The calling thread's record.
CThreadScopeDepths& threadScopeDepths();

// The system id of the thread whose record this is (CThread::currentId, once
// per thread).
std::int32_t threadId(CThreadScopeDepths& depths);
