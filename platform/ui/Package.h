// The package loader: a package hands its unit table, whose units it initialises and finalises.
#pragma once

#include <string>
#include <vector>

struct PackageUnitEntry {
    const char* Name;
    void (*Init)();
    void (*Finalize)();
};

struct PackageInfoTable {
    int UnitCount;
    const PackageUnitEntry* Units;
};

namespace System {
// Initialises the units of a package in table order.
void PackageLoad(const PackageInfoTable* table);
// Finalises them in reverse order.
void PackageUnload(const PackageInfoTable* table);
} // namespace System

// A resource embedded in a package library, looked up by name.
struct PackageResource {
    const char* Name;
    const unsigned char* Data;
    unsigned Size;
};
