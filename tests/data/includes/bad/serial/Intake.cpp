#include "position/Readings.h"
#include "display/DigitCell.h"
