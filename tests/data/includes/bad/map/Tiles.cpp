#include "map/Tiles.h"
#include "ui/Window.h"
