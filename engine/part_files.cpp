#include "engine/part_files.h"
