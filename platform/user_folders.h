// The user's own folders as the desktop names them.
#pragma once

#include <string>

// The user's Pictures folder, as the system reports it; empty when it
// names none.
std::string user_pictures_folder();
