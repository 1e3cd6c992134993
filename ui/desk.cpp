#include "ui/desk.h"
