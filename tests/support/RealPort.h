#pragma once
// An application object on the real serial port (for pseudo-terminals
// linked into its data folder), with the test clock and dialogs.
#include "app/Form_Kest_Bearcast.h"
#include "serial/MSComm1.h"
#include "support/Fakes.h"

namespace lumora::test {

struct RealPortRig {
    explicit RealPortRig(const QString& dataFolder) : port(dataFolder), form(dataFolder, port, clock, dialogs) {}
    // Start-up, then both sources on their instruments: the port opens.
    bool startOnInstruments()
    {
        if (!form.startUp() || !form.instruments().PORT_VALID())
            return false;
        form.CmdButton_POSIT_SOURCE_Click();
        form.CmdButton_DF_SOURCE_Click();
        return port.isOpen();
    }

    MSComm1 port;
    FakeClock clock;
    FakeDialogs dialogs;
    Form_Kest_Bearcast form;
};

} // namespace lumora::test
