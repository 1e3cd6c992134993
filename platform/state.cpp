#include "platform/state.h"
