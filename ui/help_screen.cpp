#include "ui/help_screen.h"
