#include "position/Readings.h"

#include "common/Numbers.h"

#include <cmath>

namespace lumora {

DisplayAngle displayAngle(double degrees)
{
    const double a = std::fabs(degrees);
    DisplayAngle d;
    // Far beyond any display (and any int): a value the callers refuse.
    if (!(a < 1000.0)) {
        d.degrees = 1000;
        return d;
    }
    d.degrees = static_cast<int>(std::floor(a));
    const float minutes = static_cast<float>((a - d.degrees) * 60.0);
    d.hundredths = static_cast<int>(roundHalfEven(static_cast<double>(minutes) * 100.0));
    if (d.hundredths >= 6000) {
        d.hundredths -= 6000;
        d.degrees += 1;
    }
    return d;
}

} // namespace lumora
