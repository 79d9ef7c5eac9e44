#include "app/Wiring.h"
#include "ui/Window.h"
