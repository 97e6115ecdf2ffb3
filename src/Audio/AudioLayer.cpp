// The audio layer: parameters, the process graph, DSP modules and the plug-in core.
