// The simulated flash controller's lock: the simulated controller takes
// every operation it is given, so locking it changes nothing.
#include "platform/flc.h"

void MXC_FLC_Lock() {}
