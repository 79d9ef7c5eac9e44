#include "gpsd/GpsdSocket.h"

#include "common/NetworkModule.h"

// Set when the real connection is linked into the program (the tests);
// the program itself loads it from the network module.
extern "C" lumora::GpsdSocket* lumora_make_gpsd_socket(qint64 readBuffer) __attribute__((weak));

namespace lumora {

std::unique_ptr<GpsdSocket> makeGpsdSocket(qint64 readBuffer, QString* why)
{
    using Make = GpsdSocket* (*)(qint64);
    Make make = lumora_make_gpsd_socket;
    if (!make)
        make = reinterpret_cast<Make>(networkModuleFunction("lumora_make_gpsd_socket", why));
    return std::unique_ptr<GpsdSocket>(make ? make(readBuffer) : nullptr);
}

} // namespace lumora
