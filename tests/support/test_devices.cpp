#include "support/test_devices.h"
