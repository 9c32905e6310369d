/*
 * Holds the shared resize state and resets it by assigning a default-built one.
 */
#include "resize_state.h"

ResizeState resizeState;

void resetResizeState() {
    resizeState = ResizeState();
}
