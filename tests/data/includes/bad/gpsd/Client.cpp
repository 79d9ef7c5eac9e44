#include "gpsd/Socket.h"
#include "display/Controls.h"
