/*
 * Computes the point on which the saver centres its dot.
 */
#include "saver/Animation.h"

// A 1365 by 768 window gives (682, 384).
Point CentreOf(int width, int height) { return {width / 2, height / 2}; }
