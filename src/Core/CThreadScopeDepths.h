#pragma once

#include <cstdint>

// Depths of the calling thread's open marking scopes (CMemReserveScope,
// CAudioProcessPreparer::CRealtimeScope, CAudioParamCollector::
// CNoDeliveryScope). They sit in one thread-local record, so that a caller
// opening several of them (the audio thread at each host call) looks the
// record up once and hands it to each scope; a scope keeps the record it
// counted in and leaves through it without a second look-up.
struct CThreadScopeDepths {
    std::int32_t reserve = 0;
    std::int32_t realtime = 0;
    std::int32_t noDelivery = 0;
};

// The calling thread's record.
CThreadScopeDepths& threadScopeDepths();
