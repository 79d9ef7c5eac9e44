#include "ui/Window.h"
#include "app/Wiring.h"
