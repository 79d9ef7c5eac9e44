#include "app/Wiring.h"
#include "plot/Track.h"
#include "ui/Window.h"
