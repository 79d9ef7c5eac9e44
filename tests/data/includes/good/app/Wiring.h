#pragma once
#include "common/Units.h"
#include "plot/Track.h"
