#pragma once

// Asks the system to power off. Any failure is ignored: the caller closes the program anyway.
class PowerSeam {
public:
    virtual ~PowerSeam() = default;
    virtual void powerOff() = 0;
};

void requestPowerOff();
PowerSeam* installPowerSeam(PowerSeam* seam);
