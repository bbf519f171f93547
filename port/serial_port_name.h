#pragma once
// The serial port opens the ports a line takes: the rule is the configuration's.
#include "config/com_port_name.h"
