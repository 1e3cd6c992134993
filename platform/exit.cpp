#include "platform/exit.h"
