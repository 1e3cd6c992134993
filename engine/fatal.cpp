#include "engine/fatal.h"
