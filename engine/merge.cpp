#include "engine/merge.h"
