#pragma once
#include "app/Numbers.h"
