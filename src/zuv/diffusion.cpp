#include "zuv/diffusion.h"
