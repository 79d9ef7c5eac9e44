#pragma once
#include "common/Units.h"
#include "application/Config.h"
// #include "app/Wiring.h" was here before the rules were split out
/* #include "ui/Window.h" */
inline const char* sample() { return "#include \"ui/Window.h\""; }
#define TRACK_HEADER "app/Wiring.h"
