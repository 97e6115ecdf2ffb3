#pragma once

class CAudioEnv;
class CAudioBlockPoolSet;
class CAudioParamCollector;
class CAudioVizCollector;

// What a plug-in instance gives every process of its graph: the audio
// environment, the block pool set, the parameter collector and the
// visualisation collector.
struct CAudioProcessContext {
    CAudioEnv* env;
    CAudioBlockPoolSet* poolSet;
    CAudioParamCollector* paramCollector;
    CAudioVizCollector* vizCollector;
};
