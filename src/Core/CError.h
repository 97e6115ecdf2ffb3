#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

// The error of every fallible operation: null means success, anything else is
// a chain of text lines that its single owner passes up, logs or shows.
//
// The first line is the message where the failure was detected. Messages are
// written as one literal: a key ("@trvstr_" + class + "_" + operation [+ "_"
// + tag]), a blank, and English text with placeholders "%1".."%9" ("%%" is a
// literal '%'). The key is dropped when the message enters the chain.
// Every function that passes the failure on adds a frame line:
//     <source path>( <line> )                  no object concerned
//     <source path>( <line> ) // <full name>   on behalf of an object
//
// Usage (the macros fill in __FILE__ and __LINE__):
//
//   // detect a failure: a new error with its message line and a frame
//   return TRV_ERROR("@trvstr_CMemoryReader_read_EOF Read beyond the end of the data.");
//   return TRV_ERROR_CTX(getFullName(),
//                        "@trvstr_CObject_runEvent_UnknownEvent Unknown event '%1'.", name);
//
//   // pass a failure up with a frame of this function
//   if (CError* error = reader->read(buffer, n)) return TRV_FRAME(error);
//   if (CError* error = child->init()) {
//       cleanUp();
//       return TRV_FRAME_CTX(error, getFullName());
//   }
//   TRV_CHECK(reader->read(buffer, n));          // returns the framed error on failure
//   TRV_CHECK_CTX(child->init(), getFullName());
//
//   // at the top: log and dispose of it
//   CError::log(error);
//   CError::destroy(error);
//
// Message arguments are CStrings (8-bit texts convert implicitly); numbers go
// through CString::fromInt and friends. The context is the full name of the
// object concerned, or CString::emptyString.
class CError {
public:
    // The lines in the order they were added, without line ends.
    CStringArray lines;

    CError() = default;
    CError(const CError&) = delete;
    CError& operator=(const CError&) = delete;

    // Errors are pool blocks.
    static void* operator new(std::size_t size) { return memAlloc(size ? size : 1); }
    static void operator delete(void* block) noexcept { memFree(block); }

    // Creates an error (previous null) or extends one, and returns it (never
    // null). A non-empty message is appended with its key dropped and its
    // placeholders filled from arg1..arg5; an error never starts without a
    // message line (an empty one when the message is empty). Then the frame
    // line of file, line and context is appended.
    static CError* chain(CError* previous, const CString& file, std::int32_t line,
                         const CString& context, const CString& message = CString::emptyString,
                         const CString& arg1 = CString::emptyString,
                         const CString& arg2 = CString::emptyString,
                         const CString& arg3 = CString::emptyString,
                         const CString& arg4 = CString::emptyString,
                         const CString& arg5 = CString::emptyString);

    // Destroys an error and its lines; null is ignored.
    static void destroy(CError* error) { delete error; }

    // Writes every line to the log (logLine), each cut to 1023 bytes, wide
    // characters reduced to their low 8 bits. Does not consume the error.
    static void log(const CError* error);
    // log, then destroy: an error that is reported and dropped. Null is
    // ignored.
    static void logAndDestroy(CError* error) {
        if (!error) return;
        log(error);
        destroy(error);
    }

    // Writes an empty line, then every line as UTF-8, to the standard output.
    // Does not consume the error.
    static void print(const CError* error);

    // Every line, each followed by '\n'. Does not consume the error.
    static CString getText(const CError* error);

    // Empties text; for a non-null error puts every line (allLines) or only the
    // first line into it, each followed by '\n', destroys the error and returns
    // true. A null error returns false.
    static bool takeText(CError* error, CString& text, bool allLines);
};

// The text with "%1".."%9" replaced by the arguments of that number (none when
// the number exceeds the argument count), "%%" by '%'; any other "%x" and a
// final lone '%' are dropped.
CString formatMessage(const CString& text, const CArray<const CString*>& args);

// ---- Call-site helpers (see the usage above) ----

// A new error with a message (and up to five arguments), no object concerned.
#define TRV_ERROR(...) CError::chain(nullptr, __FILE__, __LINE__, CString::emptyString, __VA_ARGS__)
// A new error on behalf of the object whose full name is context.
#define TRV_ERROR_CTX(context, ...) CError::chain(nullptr, __FILE__, __LINE__, (context), __VA_ARGS__)
// Adds a frame of this call site to error and yields it.
#define TRV_FRAME(error) CError::chain((error), __FILE__, __LINE__, CString::emptyString)
#define TRV_FRAME_CTX(error, context) CError::chain((error), __FILE__, __LINE__, (context))
// Evaluates expr (a CError*); on failure returns it from the calling function
// with a frame of this call site.
#define TRV_CHECK(expr)                                                  \
    do {                                                                 \
        if (CError* trvCheckError_ = (expr)) return TRV_FRAME(trvCheckError_); \
    } while (false)
#define TRV_CHECK_CTX(expr, context)                                     \
    do {                                                                 \
        if (CError* trvCheckError_ = (expr))                             \
            return TRV_FRAME_CTX(trvCheckError_, context);               \
    } while (false)
