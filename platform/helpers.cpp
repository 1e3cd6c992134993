#include "platform/helpers.h"
