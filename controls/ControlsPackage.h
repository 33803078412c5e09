// The package `controls`: its entry points, unit table and embedded resources.
#pragma once

#include "Package.h"

#include <string>

namespace ControlsPackage {
// Hand the package's unit table to the platform's package loader.
void Initialize();
void Finalize();
const PackageInfoTable* UnitTable();
// The package's own unit hooks.
void UnitInitialization();
void UnitFinalization();
int InitCount();
// "DESCRIPTION" (UTF-16 text) and the palette bitmap "TXGAUGE"; nullptr for other names.
const PackageResource* FindResource(const char* name);
} // namespace ControlsPackage
