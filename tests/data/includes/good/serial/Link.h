#pragma once
#include "serial/Port.h"
#include "../common/Units.h"
