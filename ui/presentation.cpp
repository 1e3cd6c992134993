#include "ui/presentation.h"
