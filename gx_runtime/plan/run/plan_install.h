// The draw planner as the GX threads reach it: the table of GxPlanHooks
// filled with the planner's own functions. Program entry installs it at
// start-up; tests of the threads may install their own.
#pragma once

// Installs the planner into the GX threads' plan table.
void gx_plan_install_planner();
