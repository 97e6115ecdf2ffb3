#pragma once

// Text conversions between the framework's strings and the texts of the VST 3
// interface: 16-bit fields (UTF-16 with surrogate pairs) and 8-bit fields
// (UTF-8). Every writer takes the field's capacity, always terminates, and
// when it must cut a text it cuts between whole characters (never inside a
// surrogate pair or a UTF-8 sequence). Null texts read as empty.

#include "Platform/VST3/VST3Base.h"

class CString;

namespace Steinberg {

// Code units before the terminating 0, reading at most maxUnits (< 0: no limit).
int32 utf16Length(const TChar* text, int32 maxUnits = -1);

// True when both texts hold the same code units (null equals "").
bool utf16Equal(const TChar* a, const TChar* b);

// Copies text into dest (capacity destUnits including the 0); returns the
// units written before the 0.
int32 utf16Copy(TChar* dest, int32 destUnits, const TChar* text);

// UTF-8 to UTF-16. A byte that does not start a valid UTF-8 sequence is read
// as the Latin-1 character of the same value.
int32 utf16FromUtf8(TChar* dest, int32 destUnits, const char* text);

// Code points of a framework string to UTF-16 (pairs above U+FFFF).
int32 utf16FromString(TChar* dest, int32 destUnits, const CString& text);

// UTF-16 (reading at most maxUnits, < 0: up to the 0) to a framework string;
// surrogate pairs are combined, a lone surrogate becomes U+FFFD.
void utf16ToString(CString& result, const TChar* text, int32 maxUnits = -1);

// UTF-16 to UTF-8 into dest (capacity destBytes including the 0); surrogate
// pairs are combined, a lone surrogate becomes U+FFFD. Returns the bytes
// written before the 0.
int32 utf16ToUtf8(char* dest, int32 destBytes, const TChar* text, int32 maxUnits = -1);

// Copies UTF-8 text into a fixed 8-bit field (capacity destBytes including
// the 0); returns the bytes written before the 0.
int32 utf8CopyField(char* dest, int32 destBytes, const char* text);

}  // namespace Steinberg
