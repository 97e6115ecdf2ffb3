/*
 * Writes a buffer to the host's IBStream in pieces that fit the host's int32 count. Each piece
 * must be accepted whole, or the write stops with an error that names both counts.
 */
#include "Audio/VST/COutputStreamVST.h"

#include <climits>

#include "Core/CError.h"
#include "Core/CString.h"
#include "Platform/VST3/VST3Base.h"

CError* COutputStreamVST::write(const void* data, std::uint32_t count) {
    // A zero count returns at once, even when there is no stream.
    if (count == 0) return nullptr;
    if (!mStream) {
        return TRV_ERROR("@trvstr_COutputStreamVST_write_NoStream No host stream to write to.");
    }
    // The host's write takes a non-const buffer; it only reads it.
    char* bytes = static_cast<char*>(const_cast<void*>(data));
    while (count > 0) {
        // 3,000,000,000 bytes go out as 2,147,483,647 and then 852,516,353.
        const Steinberg::int32 piece = count > std::uint32_t(INT_MAX) ? INT_MAX : Steinberg::int32(count);
        // A host that leaves the count untouched reports nothing short.
        Steinberg::int32 written = -1;
        const Steinberg::tresult result = mStream->write(bytes, piece, &written);
        if (result != Steinberg::kResultOk) {
            return TRV_ERROR("@trvstr_COutputStreamVST_write_HostError The host stream failed to write (result %1).",
                             CString::fromInt(result));
        }
        // A count left at −1 counts as the whole piece written.
        if (written >= 0 && written != piece) {
            return TRV_ERROR("@trvstr_COutputStreamVST_write_ShortWrite The host stream took %1 of %2 bytes.",
                             CString::fromInt(written), CString::fromInt(piece));
        }
        bytes += piece;
        count -= std::uint32_t(piece);
    }
    return nullptr;
}
