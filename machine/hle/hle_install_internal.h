// The installer with its SDK tables as a parameter, so that tests can install
// tables of their own; hle_install passes the SDK emulation's.
#pragma once

#include "machine/cpu/machine.h"
#include "sdk/hle_tables.h"

struct HleInstallTables {
  HleTable a;
  HleTable b;
  HleTable notify;
};

void hle_install_with(Machine* m, const HleInstallTables& tables);
