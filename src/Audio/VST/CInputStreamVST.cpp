/*
 * Adapts the host's IBStream to the framework's input stream. hostRead makes one host call and
 * checks the count the host reports; read requires that count to match what was asked; readUpTo
 * accepts fewer bytes.
 */
#include "Audio/VST/CInputStreamVST.h"

#include <climits>

#include "Core/CError.h"
#include "Core/CString.h"
#include "Platform/VST3/VST3Base.h"

CError* CInputStreamVST::hostRead(void* buffer, std::int32_t count, std::int32_t* delivered) {
    *delivered = 0;
    if (count <= 0) return nullptr;
    if (!mStream) {
        return TRV_ERROR("@trvstr_CInputStreamVST_read_NoStream No host stream to read from.");
    }
    // A host that leaves the count untouched reports nothing short.
    Steinberg::int32 got = -1;
    const Steinberg::tresult result = mStream->read(buffer, count, &got);
    if (result != Steinberg::kResultOk) {
        return TRV_ERROR("@trvstr_CInputStreamVST_read_HostError The host stream failed to read (result %1).",
                         CString::fromInt(result));
    }
    // An untouched count (still −1) is taken to mean that everything asked for arrived.
    if (got < 0) got = count;
    // A host that claims more bytes than were requested is treated as an error rather than
    // trusted.
    if (got > count) {
        return TRV_ERROR("@trvstr_CInputStreamVST_read_BadCount The host stream reported %1 bytes read for %2.",
                         CString::fromInt(got), CString::fromInt(count));
    }
    *delivered = got;
    return nullptr;
}

CError* CInputStreamVST::read(void* buffer, std::int32_t count) {
    if (count <= 0) return nullptr;
    std::int32_t delivered = 0;
    TRV_CHECK(hostRead(buffer, count, &delivered));
    // For example, asking for 16 bytes and getting 10 is an error, never a partial success.
    if (delivered != count) {
        return TRV_ERROR("@trvstr_CInputStreamVST_read_ShortRead The host stream ended after %1 of %2 bytes.",
                         CString::fromInt(delivered), CString::fromInt(count));
    }
    return nullptr;
}

CError* CInputStreamVST::readUpTo(void* buffer, std::uint32_t* count) {
    if (!count) return nullptr;
    // Capped because the host's count is int32: asking for 3,000,000,000 bytes reads at most
    // 2,147,483,647, and *count reports how many arrived.
    const std::int32_t wanted = *count > std::uint32_t(INT_MAX) ? INT_MAX : std::int32_t(*count);
    *count = 0;
    std::int32_t delivered = 0;
    TRV_CHECK(hostRead(buffer, wanted, &delivered));
    *count = std::uint32_t(delivered);
    return nullptr;
}
