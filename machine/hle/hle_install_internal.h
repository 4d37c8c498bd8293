// The installer with its SDK tables as a parameter, so that tests can install
// tables of their own; hle_install passes the SDK emulation's, from the hook
// layer's services table.
#pragma once

#include "machine/cpu/machine.h"
#include "machine/hle/hle_rows.h"

struct HleInstallTables {
  HleTable a;
  HleTable b;
  HleTable notify;
};

void hle_install_with(Machine* m, const HleInstallTables& tables);
