#include "zuv/report.h"
