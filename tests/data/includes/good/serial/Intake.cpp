// The intake feeds typed readings; readings know no display.
#include "position/Readings.h"
#include "serial/Nmea.h"
