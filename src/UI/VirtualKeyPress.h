#pragma once

class CAttrMap;
class CError;
class CObject;

// A key of the on-screen keyboard ("key", "caps-button" of the keyboard's
// event) turned into the "key-press" of the view that edits: "OK", "Cancel",
// "Bkspace" and "Tab" become Return, Escape, Backspace and Tab; "CAPS"
// switches the caps button; any other key sends its first character, the
// letters A to Z in lower case unless caps is on. An empty key does nothing.
CError* sendVirtualKeyPress(CObject* view, CAttrMap& args);
