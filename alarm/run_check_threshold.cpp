#include "device/kar.h"

void KAR::RunCheckThreshold() {}
