#include "plot/Track.h"

#include "common/Units.h"
int table[] = {1, 2, 3};
const char* path = "C:\\maps\\";

// A line with [brackets]; and a semicolon.

#include "ui/Window.h"
