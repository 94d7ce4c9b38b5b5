#include "regex/LexRegex.h"
