#pragma once

#include "Core/CString.h"

// Plain text on the system clipboard, through the back end of
// Platform/CClipboardBackend.h. Both run on the user interface's thread and
// report no failure.

// Reads the text of the first clipboard item that offers a text flavour: its
// first flavour, in the clipboard's order, that is UTF-16 (native byte order),
// UTF-8 or 8-bit text. The output is emptied first and stays empty when the
// clipboard holds no usable text. It is narrow while every character is
// below 256.
void getClipboardText(CString& text);

// Replaces the clipboard's contents with one item holding the text as UTF-8
// (without a terminating NUL).
void setClipboardText(const CString& text);
