#pragma once

// The shipped editor rendered off screen: one plug-in instance made and
// driven through its VST 3 interfaces, the user-interface data set loaded
// into a root of its own the way the editor view loads it, and whole frames
// painted by the headless back-end. For ondalis_snapshot and the tests that
// look at the editor's pixels.
//
//   editorsnapshot::EditorSnapshot shot;
//   if (std::string error = shot.open(2.0); !error.empty()) ...
//   shot.setValue("ui.depth-bridge", 1.0);                   // normalised
//   shot.feedSine(-6.0, 0.5);                                // meters see it
//   shot.render();
//   editorsnapshot::writePng("editor.png", shot.pixels(), shot.width(), shot.height());
//
// The process links the product (its start-up runs at load); one snapshot
// at a time, on the main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CObject;
class CParamInterfaceObserver;
class CView;
class CWindowRenderer;

namespace editorsnapshot {

class EditorSnapshot {
public:
    EditorSnapshot();
    ~EditorSnapshot();
    EditorSnapshot(const EditorSnapshot&) = delete;
    EditorSnapshot& operator=(const EditorSnapshot&) = delete;

    // Makes the instance (stereo, 48 kHz) and opens the editor at the UI
    // scale given; an error text, empty on success.
    std::string open(double scale);
    // Destroys the editor (the instance stays).
    void close();
    // Sees every message of the link of the editors opened from now on,
    // from their first (null: none). It must outlive those editors.
    void setLinkObserver(CParamInterfaceObserver* observer);

    // A parameter set to a normalised value (0 to 1) through its bridge in
    // the editor, by the bridge's path ("ui.depth-bridge"), as a control
    // would; the editor shows it with the next render. An error text for a
    // path that names no bridge (it lists the bridges) and for a value
    // outside 0 to 1.
    std::string setValue(const std::string& param, double normalized);
    // Chooses the colour scheme at that place of the factory list (0
    // "Default", 1 "Light", 2 "High Contrast") as the scheme selector's
    // list would; the editor takes it with the next render. An error text
    // when the selector is missing or the list has no such place (it names
    // the schemes).
    std::string chooseScheme(int index);
    // Empties the instance's undo history, as an instance opened afresh has
    // it: the choices above are undo steps, and a picture of the editor as a
    // user opening it sees it shows none. The editor takes it with the next
    // render.
    void clearUndoHistory();
    // Runs seconds of a stereo 1 kHz sine at that peak level (dBFS) through
    // the instance; a level of -infinity is silence. The readings reach the
    // editor's meters at the next render.
    void feedSine(double levelDb, double seconds);
    // Takes what the audio side queued for the editor, runs the window's
    // render pulse and paints: the whole frame, or (everything false) only
    // what changed. Whether anything was painted.
    bool render(bool everything = true);
    // The processor count the headless platform reports (it bounds the
    // window's render workers; 4 until set).
    void setProcessorCount(int count);

    // The frame in pixels (scale applied) and its colour bytes, R, G, B per
    // pixel, rows from the top.
    int width() const;
    int height() const;
    std::vector<std::uint8_t> pixels() const;
    // A view's rectangle in the frame's pixels (false when the path names
    // no view). Paths are below the editor's root ("ui.main-window...").
    bool rectOf(const std::string& path, double& x, double& y, double& w, double& h) const;

    CObject* root() const;
    CWindowRenderer* window() const;

private:
    struct State;
    std::unique_ptr<State> mState;
};

// Writes RGB bytes as a PNG file (replacing it; a target that is no plain
// file, such as a device or a pipe, is written into); an error text, empty
// on success.
std::string writePng(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height);
// Reads a PNG file as RGB bytes; an error text, empty on success.
std::string readPng(const std::string& path, std::vector<std::uint8_t>& rgb, int& width, int& height);

}  // namespace editorsnapshot
