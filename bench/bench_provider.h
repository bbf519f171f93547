// BenchProvider: the product's provider with one difference in how its lines
// are built. The product builds a line only for a port name of four
// characters (COM1 to COM9), so a desk of more than nine telephones cannot be
// configured; the scale benchmark puts 32 telephones in one process, on
// COM1 to COM32. Lines are read from the same registry values and built and
// wired exactly as the product does it; every TSPI request then runs the
// product's own code.
#pragma once

#include "provider/at_phone_provider.h"

namespace bench {

class BenchProvider : public AtPhoneProvider {
public:
    BenchProvider()
        : AtPhoneProvider(nullptr)
    {
    }

    LONG createDevices() override;
};

}  // namespace bench
