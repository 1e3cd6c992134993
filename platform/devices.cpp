#include "platform/devices.h"
