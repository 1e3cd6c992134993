#include "engine/split.h"
