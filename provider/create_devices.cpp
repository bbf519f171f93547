// Building the lines from the registry configuration.
#include "provider/at_phone_provider.h"

LONG AtPhoneProvider::createDevices() {
  clearLines();
  return 0;
}
