#include "platform/terminal_backend.h"
