// The process environment as the front end's restart hand-off uses it: the
// variables set here pass to a process that replaces this one.
#pragma once

// Sets `name` to `value`; an empty or null value removes the variable. False
// when the name is empty or holds '=', or the environment cannot grow.
bool env_put(const char* name, const char* value);

// The variable's value, or null when it is not set.
const char* env_get(const char* name);
