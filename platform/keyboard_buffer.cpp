#include "platform/keyboard_buffer.h"
