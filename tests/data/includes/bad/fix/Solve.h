#pragma once
#include "plot/Track.h"
#include "app/Wiring.h"
