#include "platform/script_backend.h"
