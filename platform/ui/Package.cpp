// Package loader.
#include "Package.h"

namespace System {
void PackageLoad(const PackageInfoTable* table) {
    // A null table loads nothing, as the test belongs to the loop condition; a unit without an
    // Init is passed over.
    for (int i = 0; table && i < table->UnitCount; ++i)
        if (table->Units[i].Init) table->Units[i].Init();
}

void PackageUnload(const PackageInfoTable* table) {
    for (int i = table ? table->UnitCount - 1 : -1; i >= 0; --i)
        if (table->Units[i].Finalize) table->Units[i].Finalize();
}
} // namespace System
