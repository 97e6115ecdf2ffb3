#pragma once

class CAudioParamChangeList;
class CAudioParamUndoRecorder;

// What travels with one parameter write besides its value block.
struct CAudioParamWriteContext {
    // Undo data of the user action the write belongs to; null: no undo.
    CAudioParamUndoRecorder* undo = nullptr;
    // When set, the change for the audio thread is appended to this list,
    // which its owner hands over later (CAudioParamCollector::submitChangeList);
    // otherwise the change goes straight to the collector.
    CAudioParamChangeList* changes = nullptr;
    // The change goes straight into the parameter's audio copy, in the
    // writer's thread (only while no processing runs on the parameter).
    bool immediate = false;
};
