#include "display/Cell.h"
#include "../ui/Window.h"
