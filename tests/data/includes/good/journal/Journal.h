// A subsystem the check has never heard of may use common/ and another subsystem.
#include "common/Units.h"
#include "plot/Track.h"
#include <QString>
