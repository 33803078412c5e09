// Inside the platform only: where the file and stream calls ask the fault seam.
#pragma once

#include "Seams.h"

// Counts a call of the kind; returns the errno it must fail with, ShortTransfer, or 0 to go on.
int TakeFault(FaultCall call);
