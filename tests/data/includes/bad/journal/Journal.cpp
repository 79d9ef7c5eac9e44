// A new subsystem folder is checked like the others.
#include "common/Units.h"
#include "app/Wiring.h"
#include "plot/Track.h"
