#include "app/Wiring.h"

#include "serial/Link.h"
#include "uikit/Theme.h"
#include <QString>
