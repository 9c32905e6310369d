// The module-level state that links the calls of breltFluid: the stored time range and the
// completion flags. It lives while the library is loaded and is never saved.
#ifndef BRELT_FLUID_RESIZE_RESIZE_STATE_H
#define BRELT_FLUID_RESIZE_RESIZE_STATE_H

struct ResizeState {
    double rangeBegin = 0.0;      // moved forward by each real-time growth; 0 after completion
    double rangeEnd = 0.0;        // 0 after completion
    double rangeStep = 0.0;       // 0 after completion
    double rangeCurrent = 0.0;    // the current time as last stored
    int rangeSetCount = 1;        // 1 until the first range is stored after load
    bool extendIdle = true;       // no real-time growth since load or the last completion
    bool extendFinished = false;  // the real-time resize completed; cleared by a new driver
};

extern ResizeState resizeState;

// Back to the state at load.
void resetResizeState();

#endif
