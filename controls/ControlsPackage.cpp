// Package `controls`: unit table, entry points, description and palette bitmap.
#include "ControlsPackage.h"
#include "UnitState.h"
#include "Xgauge.h"
#include "Xtrackbar.h"

namespace {
// Ties the package's units and embedded resources together: loading or unloading hands the loader
// one static table of start and finish hooks, while FindResource looks up resource bytes by name.
const PackageUnitEntry units[] = {
    {"Xgauge", &Xgauge::UnitInitialization, &Xgauge::UnitFinalization},
    {"Xtrackbar", &Xtrackbar::UnitInitialization, &Xtrackbar::UnitFinalization},
    {"Controls", &ControlsPackage::UnitInitialization, &ControlsPackage::UnitFinalization},
};
// The count must match the entries in units, as the table holds only a pointer to them.
const PackageInfoTable table = {3, units};

// Two bytes per character, low byte first, with no terminating zero: 8 characters make 16 bytes,
// so readers need the stored size.
const unsigned char description[] = {'C', 0, 'o', 0, 'n', 0, 't', 0,
                                     'r', 0, 'o', 0, 'l', 0, 's', 0};
const unsigned char paletteBitmap[] = {
#include "PaletteBitmap.inc"
};
const PackageResource resources[] = {
    {"DESCRIPTION", description, sizeof description},
    {"TXGAUGE", paletteBitmap, sizeof paletteBitmap},
};
} // namespace

namespace ControlsPackage {
void Initialize() {
    System::PackageLoad(&table);
}
void Finalize() {
    System::PackageUnload(&table);
}
const PackageInfoTable* UnitTable() {
    return &table;
}
DEFINE_UNIT_COUNTER()

const PackageResource* FindResource(const char* name) {
    // Names match exactly, including case.
    for (const PackageResource& r : resources)
        if (std::string(r.Name) == name) return &r;
    return nullptr;
}
} // namespace ControlsPackage
