#include "zuv/image.h"
